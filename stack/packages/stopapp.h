#pragma once
// The package page's stop of a running app by softname: the same choices as
// the main window's stop (settings mode, administrator test, the keywords
// "zelstart" and "get_pid"), without waiting for the app's status; the caller
// waits.
#include <QString>

class ServiceControl;

namespace stopapp {

enum class Way { NotAllowed, Service, PidFile, Command };

struct Choice
{
    Way way = Way::Command;
    QString command; // the stop command line for Way::Command
};

// How softname is stopped now.
Choice choose(const QString &softname);

// Stops softname the chosen way (the pid-file way is
// pidstop::killAppByPidFile); without administrator rights in services
// mode only logs why not.
void stopApp(const QString &softname, ServiceControl &services);
// Stops the service named by the description's zelstart member.
void stopAppService(const QString &softname, ServiceControl &services);
// The same two through the system's service manager.
void stopApp(const QString &softname);
void stopAppService(const QString &softname);
// Runs command through the system shell; not waited for.
void runCommand(const QString &command);

} // namespace stopapp
