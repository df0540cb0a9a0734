// The page's stop of a running app before an update or a removal.
#include "appmanager/apps.h"

#include "stack/packages/stopapp.h"

void Apps::stopApp(const QString &softname) { stopapp::stopApp(softname); }

void Apps::stopAppService(const QString &softname) { stopapp::stopAppService(softname); }

void Apps::killAppByPidFile(const QString &softname) { stopapp::killAppByPidFile(softname); }

void Apps::runCommand(const QString &command) { stopapp::runCommand(command); }
