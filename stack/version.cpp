/*
 * Compares dotted versions part by part as unsigned numbers, treating missing parts as 0.
 */
#include "stack/version.h"

#include <QStringList>

namespace {
qulonglong leadingNumber(const QString &part)
{
    qulonglong n = 0;
    for (QChar c : part) {
        if (!c.isDigit())
            break;
        // Only the leading digits of a part count: "10rc2" reads as 10 and "rc1" as 0.
        n = n * 10 + qulonglong(c.digitValue());
    }
    return n;
}
} // namespace

int compareVersions(const QString &a, const QString &b)
{
    // Surrounding spaces are ignored: " 7.10" against "7.9" compares 7 with 7, then 10 with 9, and
    // returns 1.
    const QStringList pa = a.trimmed().split('.');
    const QStringList pb = b.trimmed().split('.');
    const int n = qMax(pa.size(), pb.size());
    for (int i = 0; i < n; ++i) {
        const qulonglong x = i < pa.size() ? leadingNumber(pa[i]) : 0;
        const qulonglong y = i < pb.size() ? leadingNumber(pb[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
