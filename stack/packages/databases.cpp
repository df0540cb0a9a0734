/*
 * Finds where a package keeps its data, for the removal question. Two candidates are tried in
 * order: the data directory named in the server config, then "/data" in the package folder. The
 * first that lies inside the package folder and is not empty wins. Its subfolders not starting
 * with '#' are listed as databases, and question turns the result into the prompt text.
 */
#include "stack/packages/databases.h"

#include "stack/control/serverconfig.h"
#include "stack/packages/removal.h"
#include "stack/paths.h"

#include <QDir>
#include <QFileInfo>

namespace databases {

namespace {
bool holdsData(const QString &package, const QString &folder)
{
    // An empty path, or one that does not resolve inside the package folder, is never reported as
    // data.
    if (folder.isEmpty() || !paths::resolvesInside(package, folder, paths::Self::Inside))
        return false;
    const QFileInfo info(folder);
    // Hidden and system entries count, so a folder holding only a hidden file still holds data.
    return info.isDir() && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}
} // namespace

DataFolder heldData(const QString &softname)
{
    DataFolder data;
    const QString package = removal::packageFolder(softname);
    // No package folder means an empty result with no folder and no databases.
    if (package.isEmpty() || !QFileInfo(package).isDir())
        return data;
    for (const QString &folder :
         {serverconfig::dataDir(serverconfig::configFile(softname)), package + QStringLiteral("/data")}) {
        if (!holdsData(package, folder))
            continue;
        data.folder = QDir::cleanPath(folder);
        const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names)
            if (!name.startsWith(QLatin1Char('#')))
                data.databases << name;
        // The "/data" folder is only looked at when the configured data directory holds nothing.
        break;
    }
    return data;
}

QString question(const QString &fullname, const DataFolder &data)
{
    const QString folder = QDir::toNativeSeparators(data.folder);
    // With no database folders, only the data folder is named; otherwise the names are joined with
    // ", ", as in "a, b".
    const QString held = data.databases.isEmpty() ? QStringLiteral("%1 keeps its data in %2.").arg(fullname, folder)
                                                  : QStringLiteral("%1 keeps its databases in %2: %3.")
                                                            .arg(fullname, folder, data.databases.join(", "));
    return held + QStringLiteral("\nRemoving %1 deletes them for good. Remove it with its data?").arg(fullname);
}

} // namespace databases
