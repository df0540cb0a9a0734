#include "stack/paths.h"

#include "stack/globals.h"

#include <QDir>

namespace paths {

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains('/') &&
           !name.contains('\\') && !name.contains(':') && !name.contains(QChar(0));
}

bool staysUnder(const QString &base, const QString &path)
{
    const QString b = QDir::cleanPath(base);
    QString p = path;
    p.replace('\\', '/');
    if (!QDir::isAbsolutePath(p))
        p = b + '/' + p;
    p = QDir::cleanPath(p);
    return p.startsWith(b + '/') && p.size() > b.size() + 1;
}

bool underRoot(const QString &path) { return staysUnder(rootPath, path); }

} // namespace paths
