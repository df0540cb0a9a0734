/*
 * Rewrites the old install root into the new one inside the config_paths files of shown apps.
 * setAllAppConfig first checks relocatable, then calls resetConfPath for each file. resetConfPath
 * runs replaceRoot and writes only when the text changed. replaceRoot scans once for two forms of
 * the old root and replaces only whole path matches.
 */
#include "stack/config/relocation.h"

#include "stack/bytefile.h"
#include "stack/config/configtemplates.h"
#include "stack/globals.h"
#include "stack/packageinfo.h"
#include "stack/config/placeholders.h"
#include "stack/shownapps.h"

#include <QDir>

#include <functional>

namespace config {

namespace {
void forEachConfigPath(const QString &name, const std::function<void(const QString &)> &f)
{
    for (const QString &entry : PackageInfo::load(name).configPaths()) {
        // Entries that resolve outside the install root come back empty and are skipped.
        const QString file = rootFile(entry);
        if (!file.isEmpty())
            f(file);
    }
}
} // namespace

bool relocatable(const QString &oldRoot, const QString &newRoot)
{
    const QString from = QDir::cleanPath(oldRoot);
    // For example, "/old/" cleans to "/old" and may move to "/new"; "", "opt", "/" and a root
    // equal to the new one are refused.
    return !oldRoot.isEmpty() && QDir::isAbsolutePath(from) && from != QLatin1String("/") &&
           from != QDir::cleanPath(newRoot);
}

namespace {
// The old root stands as a whole path: the next byte ends it.
bool endsPath(const QByteArray &text, int at)
{
    // Reaching the end of the text also ends the path.
    if (at >= text.size())
        return true;
    const char c = text.at(at);
    return c == '/' || c == '"' || c == '\'' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' ||
           c == '\v';
}
} // namespace

QByteArray replaceRoot(const QByteArray &text, const QString &find, const QString &replacement)
{
    if (find.isEmpty())
        return text;
    QString lowered = find;
    // Every occurrence of the first character is lowered, not only the first one: "C:/Stack/Cache"
    // gives "c:/Stack/cache".
    lowered.replace(find.at(0), find.at(0).toLower());
    const QByteArray a = find.toUtf8();
    const QByteArray b = lowered.toUtf8();
    const QByteArray to = replacement.toUtf8();

    QByteArray out;
    int pos = 0;
    int from = 0;
    while (true) {
        const int ia = text.indexOf(a, from);
        const int ib = text.indexOf(b, from);
        if (ia < 0 && ib < 0)
            break;
        // The earliest match is taken, and the original form wins a tie at the same position.
        const bool takeA = ib < 0 || (ia >= 0 && ia <= ib);
        const int at = takeA ? ia : ib;
        const int end = at + (takeA ? a.size() : b.size());
        if (!endsPath(text, end)) {
            from = at + 1; // part of a longer name: not the old root
            continue;
        }
        out += text.mid(pos, at - pos);
        out += to;
        // The search resumes after the match in the original text, so inserted text is never
        // scanned again.
        pos = from = end;
    }
    out += text.mid(pos);
    return out;
}

void resetConfPath(const QString &file, const QString &find, const QString &replacement)
{
    QByteArray text;
    if (!bytefile::readInRoot(file, &text))
        return;
    const QByteArray out = replaceRoot(text, find, replacement);
    // An unchanged file is not rewritten.
    if (out != text)
        bytefile::writeAtomic(file, out);
}

void setAllAppConfig(const ShownApps &apps, const QString &oldRoot, const QString &newRoot)
{
    if (!relocatable(oldRoot, newRoot))
        return;
    for (const QString &name : apps.shownNames)
        forEachConfigPath(name, [&](const QString &file) { resetConfPath(file, oldRoot, newRoot); });
}

void changeConfPath(const QString &name)
{
    forEachConfigPath(name, [](const QString &file) { placeholders::change(file); });
}

} // namespace config
