/*
 * Runs each service request as open, send, close: opening only checks that the service manager can
 * be reached and sets managerOpen, a request goes through one platform function that may write its
 * reason into refusal, and closing clears managerOpen again.
 */
#include "stack/control/servicecontrol.h"

#include "platform/platform.h"
#include "platform/services.h"
#include "stack/settings.h"

bool ServiceControl::servicesMode() { return readIniValue(QStringLiteral("ZEServices")) == QLatin1String("true"); }

bool ServiceControl::serviceKeyword(const QString &command)
{
    return command == QLatin1String("zelstart") || command == QLatin1String("get_zelstart");
}

bool ServiceControl::openServiceManager()
{
    managerOpen = platform::serviceManagerAvailable();
    return managerOpen;
}

bool ServiceControl::request(bool (*send)(const QString &, QString *), const QString &name)
{
    // Cleared first, so a refusal from an earlier request never stands for this one.
    refusal.clear();
    if (!openServiceManager()) {
        // Without the rights the callers say so themselves; without systemd
        // nothing else would say why the request went nowhere.
        if (platform::isAdministrator())
            refusal = "Cannot reach the service " + name + ". " + platform::kNoSystemd;
        return false;
    }
    const bool ok = send(name, &refusal);
    // Closed whether or not the request was accepted.
    closeServiceManager();
    return ok;
}

bool ServiceControl::startService(const QString &name) { return request(platform::startService, name); }
bool ServiceControl::stopService(const QString &name) { return request(platform::stopService, name); }
bool ServiceControl::restartService(const QString &name) { return request(platform::restartService, name); }

QStringList ServiceControl::listServices()
{
    // Unreachable manager: the names gathered by earlier calls come back unchanged.
    if (!openServiceManager())
        return installedServices;
    installedServices += platform::serviceNames();
    closeServiceManager();
    return installedServices;
}

bool ServiceControl::closeServiceManager()
{
    // Reports whether an opening was still in effect.
    const bool wasOpen = managerOpen;
    managerOpen = false;
    return wasOpen;
}
