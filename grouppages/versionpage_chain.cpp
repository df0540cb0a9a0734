// The install and update chain of a version page after the package transfer.
#include "grouppages/versionpage.h"

#include "stack/packages/installchain.h"

packages::InstallChain *VersionPage::installChain() { return chain; }
void VersionPage::unZip(const QString &, int) {}
void VersionPage::updateUnZip(const QString &, int) {}
void VersionPage::unZipLib(const QString &, int) {}
void VersionPage::unZipUpdateLib(const QString &, int) {}
bool VersionPage::unZipping(const QString &, int) { return false; }
bool VersionPage::unZippingLib(const QString &, int, const QString &) { return false; }
void VersionPage::unZippingFinished(const QString &, int) {}
void VersionPage::unZippingUpdateFinished(const QString &, int) {}
void VersionPage::unZippingLibFinished(const QString &, int) {}
void VersionPage::unZippingUpdateLibFinished(const QString &, int) {}
void VersionPage::unZippingProgress(int, int, const QString &, int) {}
void VersionPage::unZippingLibProgress(int, int, const QString &, int) {}
void VersionPage::untarPackage(const QString &, const QString &, int, const QString &, const QString &) {}
void VersionPage::extract(const QString &, const QString &, qlonglong, int, const QJsonArray &, const QString &,
                          const QString &)
{}
void VersionPage::untarLibFinished(const QString &) {}
void VersionPage::untarLibUpdateFinished(const QString &) {}
void VersionPage::checkDependencies(const QString &, int, const QString &) {}
void VersionPage::downloadNextLibrary() {}
void VersionPage::downloadNextUpdateLibrary() {}
bool VersionPage::libraryNeedsDownload(const QString &) { return false; }
void VersionPage::finishInstall() {}
void VersionPage::finishUpdate() {}
void VersionPage::restoreConfig(const QString &) {}
