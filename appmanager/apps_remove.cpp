// The removal of an installed package from its page row.
#include "appmanager/apps.h"

void Apps::removeFile(const QString &, int, int) {}

void Apps::removingFile(const QString &) {}

void Apps::removingProgress(int, int) {}

void Apps::removingFinished(const QString &, int) {}
