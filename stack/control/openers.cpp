#include "stack/control/openers.h"

#include "platform/platform.h"
#include "stack/control/serverconfig.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/log.h"
#include "stack/registry.h"
#include "stack/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace openers {

QString desktopOpener() { return QStringLiteral("xdg-open"); }

QString program(const QString &configured)
{
    if (configured.isEmpty())
        return desktopOpener();
    if (configured.contains(QLatin1Char('/'))) {
        const QFileInfo f(configured);
        if (f.isFile() && f.isExecutable())
            return configured;
        return desktopOpener();
    }
    // A bare name is looked up on PATH; a name left over from another
    // system ("notepad.exe") is simply not found.
    if (!QStandardPaths::findExecutable(configured).isEmpty())
        return configured;
    return desktopOpener();
}

namespace {
// Starts program with the one argument; where it cannot be started (the
// desktop's opener is not installed either), the log says what to do.
void startOrSay(const QString &program, const QString &argument, const QString &remedy)
{
    if (!platform::startDetached(program, {argument}))
        logLine(QStringLiteral("Could not open ") + argument + QStringLiteral(": ") + remedy);
}

// Starts the program chosen for key: the configured one with argument, or
// the desktop's opener with desktopArgument.
void openWith(const QString &key, const QString &argument, const QString &desktopArgument, const QString &what)
{
    const QString configured = readIniValue(key);
    const QString chosen = program(configured);
    startOrSay(chosen, chosen == configured ? argument : desktopArgument,
               QStringLiteral("set ") + what + QStringLiteral(" (") + key +
                       QStringLiteral(") that is on this machine, or install xdg-utils"));
}
} // namespace

void openFile(const QString &file)
{
    // An editor that already runs would resolve a relative name against its own folder.
    const QString path = QDir(rootPath).absoluteFilePath(file);
    openWith(QStringLiteral("Editor2"), path, path, QStringLiteral("an editor"));
}

void openAddress(const QString &address)
{
    openWith(QStringLiteral("Browser"), address, QUrl(address, QUrl::TolerantMode).toString(QUrl::FullyEncoded),
             QStringLiteral("a browser"));
}

QString localAddress(const QString &path)
{
    // Without root the web server often cannot take port 80. The pages are
    // the default web server's, on the port its own configuration names.
    const QString web = json::str(registry::firstDefault(QStringLiteral("webserver")), QStringLiteral("name"));
    // Where it serves TLS alone, the pages are https ones.
    const serverconfig::Listener l = serverconfig::pagesListener(serverconfig::configFile(web));
    const int standard = l.tls ? 443 : 80;
    const QString host = QLatin1String(l.tls ? "https://localhost" : "http://localhost");
    return (l.port > 0 && l.port != standard ? host + ':' + QString::number(l.port) : host) + path;
}

void openWithDesktop(const QString &path) { startOrSay(desktopOpener(), path, QStringLiteral("install xdg-utils")); }

} // namespace openers
