// The stop of a running app and the removal of an installed package from a version page.
#include "grouppages/versionpage.h"

void VersionPage::removeFile(const QString &, int, int) {}

void VersionPage::removingFile(const QString &) {}

void VersionPage::removingProgress(int, int) {}

void VersionPage::removingFinished(const QString &, int) {}

void VersionPage::stopApp(const QString &) {}

void VersionPage::stopAppService(const QString &) {}

void VersionPage::killAppByPidFile(const QString &) {}

void VersionPage::runCommand(const QString &) {}
