#include "stack/placeholders.h"

#include "platform/platform.h"
#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/registry.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace placeholders {

Values current()
{
    const QJsonObject php = registry::firstDefault(QStringLiteral("php"));
    const QString name = json::str(php, "name");
    const QString version = json::str(php, "version");
    const QString shortName = name.isEmpty() ? QString() : name.chopped(1);

    Values v;
    v.path = QFile::encodeName(rootPath);
    v.shortpath = QFile::encodeName(platform::shortPath(rootPath)).replace("~", "\\~");
    v.php = QFile::encodeName(shortName);
    v.phpDir = QFile::encodeName(name);
    // Plain text order on purpose: "10.0.0" sorts before "8.0.0".
    v.phpMod = version < QLatin1String("8.0.0") ? v.php : QByteArray("php");
    v.user = '"' + qgetenv("USER") + '"';
    return v;
}

QByteArray fill(QByteArray text, const Values &v)
{
    text.replace("{$path}", v.path);
    text.replace("{$shortpath}", v.shortpath);
    text.replace("{$php}", v.php);
    text.replace("{$php_dir}", v.phpDir);
    text.replace("{$php_mod}", v.phpMod);
    text.replace("{$user}", v.user);
    return text;
}

namespace {
// Writes bytes to the scratch file, puts them on disk and renames the scratch
// file over target in one step; the target is never missing or half written.
bool replaceThroughScratch(const QString &target, const QByteArray &bytes)
{
    const QString scratch = rootPath + "/temp1.txt";
    QFile f(scratch);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = f.write(bytes) == bytes.size() && f.flush() && ::fsync(f.handle()) == 0;
    f.close();
    if (written) {
        f.setPermissions(QFile::permissions(target));
        if (::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(target).constData()) == 0)
            return true;
    }
    QFile::remove(scratch);
    return false;
}
} // namespace

void change(const QString &path)
{
    const Values v = current();
    QByteArray text;
    if (!bytefile::read(path, &text))
        return;
    const QByteArray filled = fill(text, v);
    // A target on another file system than the install root cannot take the rename.
    if (!replaceThroughScratch(path, filled))
        bytefile::writeAtomic(path, filled);
}

} // namespace placeholders
