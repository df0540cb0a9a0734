#pragma once
// The service operations with the small state they keep. The settings dialog
// carries them; code that only needs the operations makes a plain object.
#include <QString>
#include <QStringList>

class ServiceControl
{
public:
    // Services mode: the settings key ZEServices reads exactly "true".
    static bool servicesMode();
    // In services mode either of the two words, as a start, stop or restart
    // command, has the app started, stopped or restarted through its service.
    static bool serviceKeyword(const QString &command);

    // True when the service manager could be reached; remembered as the open handle.
    bool openServiceManager();
    // True when the service was found and accepted the request; neither waits.
    bool startService(const QString &name);
    bool stopService(const QString &name);
    // Stops the service if it runs and starts it again, as one request.
    bool restartService(const QString &name);
    // Appends the names of all installed services to installedServices and returns a copy.
    QStringList listServices();
    bool closeServiceManager();

    QString machineName; // "" or "."; both mean this machine
    bool managerOpen = false; // the last opening succeeded
    QStringList installedServices;
    // What the service manager said when it refused the last start or stop,
    // or why it could not be asked (systemd not reachable); "" when it
    // accepted, or when the process lacks the rights (callers say that).
    QString refusal;

private:
    bool request(bool (*send)(const QString &, QString *), const QString &name);
};
