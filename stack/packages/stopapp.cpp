/*
 * Stops a package's app in one of three ways, as choose picks. The service manager is used in
 * services mode with administrator rights, the pid file when the stop command names get_pid, and
 * otherwise the stop command runs detached through the platform shell. stopApp acts on the choice.
 * The overloads without a ServiceControl build a local one for the call.
 */
#include "stack/packages/stopapp.h"

#include "platform/platform.h"
#include "platform/processes.h"
#include "stack/control/pidstop.h"
#include "stack/control/servicecontrol.h"
#include "stack/log.h"
#include "stack/packageinfo.h"

#include <QProcess>

namespace stopapp {

namespace {
const QString kStopped = QStringLiteral("Stopped");
}

Choice choose(const QString &softname)
{
    Choice c;
    if (ServiceControl::servicesMode()) {
        // In services mode without administrator rights nothing is stopped; stopApp only logs the
        // notice.
        if (!platform::isAdministrator()) {
            c.way = Way::NotAllowed;
            return c;
        }
        c.command = getCmd(softname, true, kStopped);
        // A command that names a service keyword goes to the service manager; any other runs as a
        // shell command.
        c.way = ServiceControl::serviceKeyword(c.command) ? Way::Service : Way::Command;
        return c;
    }
    c.command = getCmd(softname, false, kStopped);
    c.way = c.command.contains(QLatin1String("get_pid")) ? Way::PidFile : Way::Command;
    return c;
}

void stopApp(const QString &softname, ServiceControl &services)
{
    const Choice c = choose(softname);
    switch (c.way) {
    case Way::NotAllowed:
        logLine(QStringLiteral("To Start Apache Service ZELVO need be run in Adminstrator Mode."));
        break;
    case Way::Service:
        stopAppService(softname, services);
        break;
    case Way::PidFile:
        pidstop::killAppByPidFile(softname);
        break;
    case Way::Command:
        runCommand(c.command);
        break;
    }
}

void stopAppService(const QString &softname, ServiceControl &services)
{
    // The service is named by the zelstart value of the package's cached description.
    services.stopService(PackageInfo::cached(softname).zelstart());
}

void stopApp(const QString &softname)
{
    ServiceControl services;
    stopApp(softname, services);
}

void stopAppService(const QString &softname)
{
    ServiceControl services;
    stopAppService(softname, services);
}

void runCommand(const QString &command)
{
    // The command is started and not waited for.
    QProcess::startDetached(platform::shellProgram(), platform::shellArguments(command));
}

} // namespace stopapp
