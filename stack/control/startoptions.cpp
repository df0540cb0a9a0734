/*
 * Backs the settings dialog's options without its widgets. load reads each option from the
 * settings file with its own fallback, and save writes them all back in one writeValues call; the
 * autostart booleans pair with autostartNames by position, so load and save need the same name
 * list in the same order. The warnings compare a box's state with a Machine snapshot and give a
 * tool tip or "". Apply's service actions go in two steps: servicesStep or ftpStep decides a
 * refusal or the servers, then run acts on that step.
 */
#include "stack/control/startoptions.h"

#include "platform/platform.h"
#include "platform/services.h"
#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/config/placeholders.h"
#include "stack/control/runstate.h"
#include "stack/registry.h"
#include "stack/settings.h"
#include "stack/textescape.h"
#include "stack/writecheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace startoptions {

// kPythonIncludeOff is kPythonInclude with a leading "#", so any text that contains the off line
// also contains the on line; switchPython and pythonWarning both depend on this.
const char kPythonInclude[] = "Include \"{$path}/python/python.conf\"";
const char kPythonIncludeOff[] = "#Include \"{$path}/python/python.conf\"";
const char kNoAdmin[] = "Admin Privilege is not given";
const char kNoPython[] = "Python is Not Installed.";

QStringList autostartNames()
{
    QStringList names;
    for (const QJsonObject &r : registry::records()) {
        // The type is compared as a JSON string, so a record whose type is any other JSON value is
        // never listed.
        if (r.value("type") == QJsonValue("service") && registry::isDefault(r))
            names << r.value("fullname").toVariant().toString();
    }
    return names;
}

namespace {
bool hasKey(const QString &key)
{
    // Each call opens the file again and asks whether the key is stored, so a key stored with an
    // empty value still counts as present.
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    return s.contains(settings::storedKey(s, key));
}

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

void ensureAutostartKeys(const QStringList &names)
{
    QVector<QPair<QString, QString>> missing;
    for (const QString &name : names) {
        // Only names without a key get "false"; existing values are kept, and the file is not
        // written at all when nothing is missing.
        if (!hasKey(name))
            missing.append({name, QStringLiteral("false")});
    }
    if (!missing.isEmpty())
        settings::writeValues(missing);
}

bool readBool(const QString &key, bool fallback)
{
    if (!hasKey(key))
        return fallback;
    // The string converts as QVariant does: "", "0" and "false" in any case read false, and any
    // other text reads true, so "no" reads true.
    return QVariant(readIniValue(key)).toBool();
}

Values load(const QStringList &autostartNames)
{
    Values v;
    v.startup = readBool("startup", true);
    // Services mode holds only where the key is exactly "true", a missing key
    // included: the box shows the mode in force.
    v.services = readIniValue("ZEServices") == QLatin1String("true");
    v.python = readBool("Python", true);
    v.update = readBool("Update", true);
    v.ftp = readBool("Ftp", true);
    v.editor = readBool("Editor", true);
    v.close = readBool("Close", true);
    for (const QString &name : autostartNames)
        v.autostart << readBool(name, false);
    v.editorPath = readIniValue("Editor2");
    v.browserPath = readIniValue("Browser");
    return v;
}

QString save(const Values &v, const QStringList &autostartNames)
{
    QVector<QPair<QString, QString>> values = {{"startup", boolText(v.startup)}, {"ZEServices", boolText(v.services)},
                                               {"Python", boolText(v.python)},   {"Update", boolText(v.update)},
                                               {"Ftp", boolText(v.ftp)},         {"Editor", boolText(v.editor)},
                                               {"Close", boolText(v.close)},     {"Editor2", v.editorPath},
                                               {"Browser", v.browserPath}};
    // QVector::value gives false past the end, so with three names and two booleans the third name
    // is saved as "false".
    for (int i = 0; i < autostartNames.size(); ++i)
        values.append({autostartNames[i], boolText(v.autostart.value(i))});
    return settings::writeValues(values);
}

// ---- the autostart entry

QString autostartEntryPath()
{
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    // Desktops take XDG_CONFIG_HOME only as an absolute path; a relative one counts as unset.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + "/.config";
    return config + "/autostart/Zelvo.desktop";
}

bool autostartEntryExists() { return platform::shellShortcutExists(autostartEntryPath()); }

namespace {
// A value of type string: backslash and control characters escaped.
QString stringValue(const QString &s) { return textescape::backslashed(s); }

// One quoted argument of the Exec key: the characters the key reserves are
// escaped inside the quotes, then the whole is escaped as a string value.
QString execArgument(const QString &arg)
{
    QString quoted = "\"";
    for (const QChar c : arg) {
        // Quote, backquote, dollar and backslash get a backslash inside the quotes: a$b becomes
        // "a\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The string-value escape runs after the quoting, so that backslash is doubled again ("a\\$b"
    // in the file); then each "%" becomes "%%" so the Exec key reads no field code.
    return stringValue(quoted).replace('%', "%%");
}
} // namespace

QByteArray autostartEntry(const QString &program, const QString &folder)
{
    // Path is a plain string value, so it gets only the string escape and not the Exec quoting.
    const QString text = "[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=ZELVO\n"
                         "Exec=" +
                         execArgument(program) +
                         "\n"
                         "Path=" +
                         stringValue(folder) + "\n";
    return text.toUtf8();
}

bool createAutostartEntry()
{
    const QString path = autostartEntryPath();
    // The autostart folder may not exist yet; when it cannot be made, nothing is written.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    return bytefile::writeAtomic(path, autostartEntry(QCoreApplication::applicationFilePath(), rootPath));
}

// Also false when there was no entry to remove.
bool removeAutostartEntry() { return QFile::remove(autostartEntryPath()); }

// ---- the Python include

QString webserverTemplatePath() { return rootPath + "/apache/zelvo/httpd.conf"; }

QByteArray switchPython(QByteArray text, bool enable)
{
    const QByteArray on(kPythonInclude);
    const QByteArray off(kPythonIncludeOff);
    // The off line has to be looked for first: it also contains the on line, so a check for the on
    // line alone would match a disabled include too.
    if (enable) {
        // Replaces every commented copy, which enables each of them.
        if (text.contains(off))
            text.replace(off, on);
        else if (!text.contains(on))
            text += "\n#Python\n" + on;
    } else {
        // Already off: the text is returned unchanged, because replacing on with off here would
        // turn "#Include" into "##Include".
        if (text.contains(off))
            return text;
        if (text.contains(on))
            text.replace(on, off);
        else
            text += "\n#Python\n" + off;
    }
    return text;
}

bool applyPython(bool enable)
{
    const QString target = webserverTemplatePath();
    QByteArray text;
    // A template that exists but cannot be read would lose its content.
    if (QFileInfo::exists(target) && !bytefile::read(target, &text))
        return false;
    if (!writecheck::mayRewrite(target))
        return false;
    const bool ok = bytefile::writeAtomicVia(placeholders::scratchPath(), target, switchPython(text, enable));
    // Only the template's write decides the result; the marker is written after the rewrite
    // whatever its outcome.
    bytefile::writeAtomic(rootPath + "/zelvo/data/restart", QByteArray());
    return ok;
}

// ---- consistency warnings

QString startupWarning(bool checked, const Machine &m)
{
    if (checked && !m.autostartEntry)
        return "Can't find Zelvo in startup.Please uncheck the checkbox and click on the <b>Apply</b> button.";
    if (!checked && m.autostartEntry)
        return "Zelvo present in startup.Please check the checkbox and click on the <b>Apply</b> button.";
    return QString();
}

QString servicesWarning(bool checked, const Machine &m)
{
    // Both names are looked for exactly as written in the list.
    const bool apache = m.services.contains("ZELVO_Apache");
    const bool mysql = m.services.contains("ZELVO_MySQL");
    // A checked box warns only when neither service is installed, and an unchecked box only when
    // both are; with just one of them installed there is no warning either way.
    if (checked && !apache && !mysql)
        return "Can't find Installed Apache and MySQL Services.Please uncheck the checkbox and click on the "
               "<b>Apply</b> button.";
    if (!checked && apache && mysql)
        return "Apache and MySQL Services already installed.Please check the checkbox and click on the "
               "<b>Apply</b> button.";
    return QString();
}

QString pythonWarning(bool checked, const Machine &m)
{
    // on is also true whenever off is, so "on && !off" is what tells that only an active include
    // is present.
    const bool on = m.webserverTemplate.contains(kPythonInclude);
    const bool off = m.webserverTemplate.contains(kPythonIncludeOff);
    // A template that holds only "#Include ..." warns when checked and stays silent when
    // unchecked.
    if (checked && (off || !on))
        return "Python is disabled in Apache configuration file.Please uncheck the checkbox and click on the "
               "<b>Apply</b> button to disable Python.";
    if (!checked && on && !off)
        return "Python is enabled in Apache configuration file.Please check the checkbox and click on the "
               "<b>Apply</b> button to enable Python.";
    return QString();
}

QString ftpWarning(bool checked, const Machine &m)
{
    const bool installed = m.services.contains("FileZilla Server");
    if (checked && !installed)
        return "Can't find Installed FileZilla Service.Please uncheck the checkbox and click on the <b>Apply</b> "
               "button.";
    if (!checked && installed)
        return "FileZilla Service already installed.Please check the checkbox and click on the <b>Apply</b> button.";
    return QString();
}

// ---- services

namespace {
// The refusals both service steps share, in the order they are asked. Only
// an install needs systemd: without it the units the panel wrote are
// removed all the same, so that the mode can always be left.
QString refusalOf(bool install, bool administrator, bool systemdReachable)
{
    // Administrator rights are checked first, so a non-administrator sees that refusal even when
    // systemd is unreachable too.
    if (!administrator)
        return kNoAdmin;
    if (install && !systemdReachable)
        return platform::kNoSystemd;
    return QString();
}
} // namespace

ServiceStep servicesStep(bool install, const QString &listing, bool administrator, bool systemdReachable)
{
    ServiceStep step;
    step.install = install;
    step.refusal = refusalOf(install, administrator, systemdReachable);
    if (!step.refusal.isEmpty())
        return step;
    // Running as their rows show them, whatever their programs are named.
    const bool apache = runstate::packageRuns(serviceunits::kWebServer.package, listing);
    const bool mysql = runstate::packageRuns(serviceunits::kDatabaseServer.package, listing);
    const QString tail =
            install ? " to install Apache and MySQL as services." : " to uninstall Apache and MySQL services.";
    // A running server refuses the step in both directions; when both run, one message names both.
    if (apache && mysql)
        step.refusal = "Please stop Apache and MySql" + tail;
    else if (apache)
        step.refusal = "Please stop Apache" + tail;
    else if (mysql)
        step.refusal = "Please stop MySql" + tail;
    else
        step.servers = {serviceunits::kWebServer, serviceunits::kDatabaseServer};
    return step;
}

ServiceStep ftpStep(bool install, const QString &listing, bool administrator, bool systemdReachable)
{
    ServiceStep step;
    step.install = install;
    step.refusal = refusalOf(install, administrator, systemdReachable);
    if (!step.refusal.isEmpty())
        return step;
    // A plain, case-sensitive substring test on the listing for that exact program name.
    if (listing.contains("FileZilla server.exe"))
        step.refusal = install ? "Please stop FileZilla server to install FileZilla as service."
                               : "Please stop FileZilla server to uninstall FileZilla service.";
    else
        step.servers = {serviceunits::kFtpServer};
    return step;
}

QString run(const ServiceStep &step, QString *note)
{
    // A refused step has no servers, so run returns "" for it too; the caller has to check refusal
    // itself.
    if (step.servers.isEmpty())
        return QString();
    // note is handed only to a removal; an install leaves it as it was.
    return step.install ? serviceunits::install(step.servers) : serviceunits::remove(step.servers, note);
}

} // namespace startoptions
