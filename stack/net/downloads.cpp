/*
 * Builds the vendor's download addresses. The info address is the package address with "&sp=1"
 * appended, so both share the same version, architecture and aid encoding.
 */
#include "stack/net/downloads.h"

#include "stack/settings.h"
#include "stack/version.h"

#include <QUrl>

namespace downloads {

QString packageInfoUrl(const QString &aid) { return packageDownloadUrl(aid) + QStringLiteral("&sp=1"); }

} // namespace downloads

QString packageDownloadUrl(const QString &aid)
{
    return settings::vendorMirrorUrl() + QStringLiteral("/giveapp.php?version=") + programVersion() +
           QStringLiteral("&arch=win64&appid=") + QString::fromLatin1(QUrl::toPercentEncoding(aid));
}
