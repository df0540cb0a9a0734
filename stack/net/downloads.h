#pragma once
// Addresses of the vendor's download service.
#include <QString>

namespace downloads {
// The description-only archive of a package: the package address with "&sp=1".
QString packageInfoUrl(const QString &aid);
} // namespace downloads

// The address of a package archive by its aid; the aid is percent-encoded.
QString packageDownloadUrl(const QString &aid);
