#pragma once
// The host's service manager (systemd): start, stop and list services by name.
// A service name maps to the system unit "<escaped name>.service". No call
// waits for a service to reach a state; a request is accepted or not.
#include <QString>
#include <QStringList>

namespace platform {

// The name escaped as a unit-name component ("FileZilla Server" -> "FileZilla\x20Server").
QString systemdEscape(const QString &name);
QString systemdUnescape(const QString &text);
QString serviceUnit(const QString &name);

// True when the service manager can be reached with the rights to change
// services: the process is administrator and systemctl is found on PATH.
bool serviceManagerAvailable();
// Start request; refused (false) when the service runs already or does not exist.
bool startService(const QString &name);
// Stop request; refused (false) when the service is not running or does not exist.
bool stopService(const QString &name);
// The names of every installed service, whatever its state, in the manager's order.
QStringList serviceNames();

} // namespace platform
