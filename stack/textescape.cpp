/*
 * Escapes backslash, line feed, tab and carriage return in one pass, so a real line feed in
 * "a<LF>b" becomes a, \, n, b.
 */
#include "stack/textescape.h"

namespace textescape {

QString backslashed(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

} // namespace textescape
