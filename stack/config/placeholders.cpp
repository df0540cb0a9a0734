/*
 * Builds the six placeholder values from rootPath, the short form of rootPath, the first default
 * PHP record and USER, then fills them into text and writes it through a scratch file.
 */
#include "stack/config/placeholders.h"

#include "platform/platform.h"
#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/registry.h"

#include <QFile>

namespace placeholders {

Values current()
{
    const QJsonObject php = registry::firstDefault(QStringLiteral("php"));
    const QString name = json::str(php, "name");
    const QString version = json::str(php, "version");
    // The short name drops the last character; for example, "php82" becomes "php8", and an empty
    // name stays empty.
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
    // Each replacement works on the result of the previous one, so a value that itself contains a
    // later token gets that token filled as well.
    text.replace("{$path}", v.path);
    text.replace("{$shortpath}", v.shortpath);
    text.replace("{$php}", v.php);
    text.replace("{$php_dir}", v.phpDir);
    text.replace("{$php_mod}", v.phpMod);
    text.replace("{$user}", v.user);
    return text;
}

QString scratchPath() { return rootPath + "/temp1.txt"; }

bool writeFilled(const QString &target, const QByteArray &text, const Values &v)
{
    return bytefile::writeAtomicVia(scratchPath(), target, fill(text, v));
}

void change(const QString &path)
{
    const Values v = current();
    QByteArray text;
    // A file reached through a link that leads out of the installation is not ours to rewrite.
    if (!bytefile::readInRoot(path, &text))
        return;
    writeFilled(path, text, v);
}

} // namespace placeholders
