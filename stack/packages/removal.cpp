#include "stack/packages/removal.h"

#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/paths.h"
#include "stack/registry.h"
#include "stack/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace removal {

QString packageFolder(const QString &softname)
{
    if (!paths::isPlainName(softname))
        return QString();
    const QString folder = rootPath + '/' + softname;
    return paths::staysUnder(rootPath, folder) ? folder : QString();
}

QString refusal(const QString &softname, const QString &fullname)
{
    if (packageFolder(softname).isEmpty())
        return QStringLiteral("%1 was not removed: \"%2\" is not a folder name of its own.").arg(fullname, softname);
    if (json::existsButUnreadable(registry::filePath()))
        return QStringLiteral("%1 was not removed: %2 could not be read.")
                .arg(fullname, QDir::toNativeSeparators(registry::filePath()));
    return QString();
}

namespace {
// A folder of its own, not a link to one. Only an absolute path counts: a
// path read against the working folder (the empty one is that folder
// itself) is never deleted from.
bool isRealFolder(const QFileInfo &info) { return info.isAbsolute() && info.isDir() && !info.isSymLink(); }

QFileInfoList entries(const QString &folder, QDir::Filters kind)
{
    return QDir(folder).entryInfoList(kind | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}
} // namespace

void removeFiles(const QString &folder, const Progress &progress)
{
    if (!isRealFolder(QFileInfo(folder)))
        return;
    const QFileInfoList files = entries(folder, QDir::Files | QDir::NoSymLinks);
    for (int i = 0; i < files.size(); ++i) {
        if (QFile::remove(files[i].absoluteFilePath()) && progress)
            progress(i + 1, files.size());
    }
    for (const QFileInfo &sub : entries(folder, QDir::Dirs | QDir::NoSymLinks))
        removeFiles(sub.absoluteFilePath(), progress);
    QDir().rmdir(folder);
}

void removeRemains(const QString &folder)
{
    const QFileInfo info(folder);
    if (!isRealFolder(info)) {
        if (info.isAbsolute() && info.isSymLink())
            QFile::remove(folder);
        return;
    }
    for (const QFileInfo &e : entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System)) {
        if (isRealFolder(e))
            removeRemains(e.absoluteFilePath());
        else
            QFile::remove(e.absoluteFilePath());
    }
    QDir().rmdir(folder);
}

bool forget(const QString &aid, const QString &fullname)
{
    if (!registry::removeRecord(aid))
        return false;
    removeIniValue(fullname);
    return true;
}

} // namespace removal
