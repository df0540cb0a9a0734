#include "stack/control/openers.h"

#include "platform/platform.h"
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
// Starts the program chosen for key with the argument; the desktop's opener
// gets the argument as desktopForm gives it. Nothing is reported: a program
// that does not start leaves no trace.
template<typename DesktopForm> void openWith(const QString &key, const QString &argument, DesktopForm desktopForm)
{
    const QString configured = readIniValue(key);
    const QString chosen = program(configured);
    platform::startDetached(chosen, {chosen == configured ? argument : desktopForm(argument)});
}
} // namespace

void openFile(const QString &file)
{
    openWith(QStringLiteral("Editor2"), file, [](const QString &f) { return QDir::current().absoluteFilePath(f); });
}

void openAddress(const QString &address)
{
    openWith(QStringLiteral("Browser"), address,
             [](const QString &a) { return QUrl(a, QUrl::TolerantMode).toString(QUrl::FullyEncoded); });
}

void openWithDesktop(const QString &path) { platform::startDetached(desktopOpener(), {path}); }

} // namespace openers
