// The page's stop of a running app before an update or a removal.
#include "appmanager/apps.h"

#include "stack/packages/stopapp.h"
#include "stack/servicecontrol.h"

void Apps::stopApp(const QString &softname)
{
    ServiceControl services;
    stopapp::stopApp(softname, services);
}

void Apps::stopAppService(const QString &softname)
{
    ServiceControl services;
    stopapp::stopAppService(softname, services);
}

void Apps::killAppByPidFile(const QString &softname) { stopapp::killAppByPidFile(softname); }

void Apps::runCommand(const QString &command) { stopapp::runCommand(command); }
