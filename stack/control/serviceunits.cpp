#include "stack/control/serviceunits.h"

#include "platform/services.h"
#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/registry.h"
#include "stack/paths.h"
#include "stack/textescape.h"
#include "stack/packageinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace serviceunits {

const Server kWebServer{"ZELVO_Apache", "apache", "apache/bin/httpd.exe"};
const Server kDatabaseServer{"ZELVO_MySQL", "mysql", "mysql/bin/mysqld.exe"};
const Server kFtpServer{"FileZilla Server", "FileZilla", "FileZilla/FileZilla server.exe"};

QString unitPath(const QString &service) { return platform::unitFolder() + '/' + platform::serviceUnit(service); }

namespace {

// Specifiers ("%n") are expanded in every setting of a unit.
QString noSpecifiers(QString s) { return s.replace('%', "%%"); }

bool controlChar(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

bool plainExecChar(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QStringLiteral("/._-+=,:@^~").contains(c) || c.unicode() > 0x7f;
}

// An argument of an Exec line: unquoted and unescaped by systemd, then its
// variables expanded.
QString execArgument(const QString &word)
{
    bool quote = word.isEmpty() || word == QLatin1String(";");
    for (const QChar c : word)
        quote = quote || (!plainExecChar(c) && c != '$' && c != '%');
    QString out;
    for (const QChar c : textescape::backslashed(word)) {
        if (c == '"')
            out += "\\\"";
        else if (controlChar(c))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else if (c == '$')
            out += "$$"; // environment variables are expanded, even inside quotes
        else
            out += c;
    }
    out = noSpecifiers(out);
    return quote ? '"' + out + '"' : out;
}

// The program of an Exec line is taken with no variable expanded, and
// refused when it holds a quote, a backslash or a control character.
bool programFits(const QString &path)
{
    for (const QChar c : path)
        if (c == '"' || c == '\'' || c == '\\' || controlChar(c))
            return false;
    return true;
}

// Starts the program named by its first argument, for a program path that
// systemd refuses: the shell's own process becomes the program.
const char kExecFirstArgument[] = "exec \"$0\" \"$@\"";

// A line's value as systemd reads it back: a line break or NUL would end
// the line, and a trailing backslash would join the next one to it.
QString lineValue(const QString &text)
{
    QString s = text;
    for (QChar &c : s)
        if (controlChar(c))
            c = ' ';
    s = s.simplified();
    while (s.endsWith('\\'))
        s = s.chopped(1).trimmed();
    return noSpecifiers(s);
}

// A path setting takes the rest of its line as it stands, specifiers
// expanded: a path with a line break does not fit, and one that ends in a
// backslash is closed with "/" (the same folder), which no line continues.
bool pathValue(const QString &path, QString *value)
{
    if (path.contains('\n') || path.contains('\r') || path.contains(QChar()))
        return false;
    *value = noSpecifiers(path);
    if (value->endsWith('\\'))
        *value += '/';
    return true;
}

QString displayName(const Server &server)
{
    for (const QJsonObject &r : registry::records()) {
        if (r.value("name").toString() == server.package) {
            const QString fullname = r.value("fullname").toString();
            if (!fullname.isEmpty())
                return fullname;
        }
    }
    return server.service;
}

QString refusedInstall(const Server &server, const QString &why)
{
    return "Cannot install " + server.service + " as a service: " + why;
}

bool unitFileThere(const Server &server)
{
    const QFileInfo file(unitPath(server.service));
    return file.exists() || file.isSymLink();
}

// Takes back the units of a failed install: the enabled ones disabled, the
// files deleted, and systemd told. What fails here changes nothing of the
// failure that is reported.
void discard(const QVector<Server> &written, const QVector<Server> &enabled)
{
    for (const Server &s : enabled)
        platform::disableUnit(s.service);
    for (const Server &s : written)
        QFile::remove(unitPath(s.service));
    if (!written.isEmpty())
        platform::reloadUnits();
}

} // namespace

QString execLine(const QStringList &words)
{
    if (words.isEmpty())
        return QString();
    QStringList out;
    QStringList arguments = words.mid(1);
    const QString &program = words.first();
    if (programFits(program)) {
        const QString path = noSpecifiers(program);
        out << (program.contains(' ') ? '"' + path + '"' : path);
    } else {
        out << "/bin/sh" << execArgument("-c") << execArgument(kExecFirstArgument);
        arguments.prepend(program);
    }
    for (const QString &w : qAsConst(arguments))
        out << execArgument(w);
    return out.join(' ');
}

bool unitText(const Server &server, QByteArray *text, QString *problem)
{
    // The server runs as it does in process mode: its own start command, in
    // the install root, with its program made absolute, in the foreground.
    QStringList start = QProcess::splitCommand(getCmd(server.package, false, QStringLiteral("Started")));
    if (start.isEmpty())
        start = QStringList{server.program};
    const QString stop = getCmd(server.package, false, QStringLiteral("Stopped"));
    // No argument can hold one, and systemd would end the line there.
    if (start.join(' ').contains(QChar()) || stop.contains(QChar())) {
        *problem = refusedInstall(server, "its commands hold a NUL byte.");
        return false;
    }
    const QString program = start.first();
    const QString absolute = QDir::cleanPath(QDir::isAbsolutePath(program) ? program : rootPath + '/' + program);
    // The unit runs the program by that path, so that is what must lie below the root.
    if (!paths::isInsideRoot(absolute) || !QFileInfo(absolute).isFile()) {
        *problem = refusedInstall(server, program + " is missing.");
        return false;
    }
    start[0] = absolute;
    QString folder;
    if (!pathValue(rootPath, &folder)) {
        *problem = refusedInstall(server, "the install root's path holds a line break.");
        return false;
    }

    QString unit = "[Unit]\nDescription=" + lineValue("ZELVO " + displayName(server)) + "\n\n[Service]\nType=exec\n";
    unit += "WorkingDirectory=" + folder + '\n';
    unit += "ExecStart=" + execLine(start) + '\n';
    // A stop by pid file is what the service manager does by itself.
    if (!stop.isEmpty() && !stop.contains(QLatin1String("get_pid")))
        unit += "ExecStop=" + execLine({"/bin/sh", "-c", stop}) + '\n';
    unit += "\n[Install]\nWantedBy=multi-user.target\n";
    *text = unit.toUtf8();
    return true;
}

QString install(const QVector<Server> &servers)
{
    QVector<QByteArray> texts;
    for (const Server &s : servers) {
        QByteArray text;
        QString problem;
        if (!unitText(s, &text, &problem))
            return problem;
        texts << text;
    }
    QVector<Server> written, enabled;
    for (int i = 0; i < servers.size(); ++i) {
        bytefile::AtomicFile f(unitPath(servers[i].service));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                         QFileDevice::ReadOther);
        if (!f.open() || !f.write(texts[i]) || !f.commit()) {
            discard(written, enabled);
            return refusedInstall(servers[i], f.errorString());
        }
        written << servers[i];
    }
    QString message;
    if (!platform::reloadUnits(&message)) {
        discard(written, enabled);
        return message;
    }
    // systemd skips a setting it cannot read, and may then refuse the whole unit.
    for (const Server &s : servers) {
        QString reason;
        if (!platform::unitLoaded(s.service, &reason)) {
            discard(written, enabled);
            return s.service + " was not installed: systemd did not load its unit (" + reason + ").";
        }
    }
    for (const Server &s : servers) {
        if (!platform::enableUnit(s.service, &message)) {
            discard(written, enabled);
            return message;
        }
        enabled << s;
    }
    return QString();
}

QString remove(const QVector<Server> &servers, QString *note)
{
    // Without systemd the files go all the same: services mode can always be left.
    const bool reachable = platform::systemdReachable();
    QStringList removed, names;
    for (const Server &s : servers) {
        names << s.service;
        if (!unitFileThere(s))
            continue; // never installed here: nothing to remove
        QString message;
        if (reachable && !platform::disableUnit(s.service, &message))
            return message;
        const QString path = unitPath(s.service);
        if (!QFile::remove(path))
            return "Cannot remove the service " + s.service + ": " + path + " could not be deleted.";
        // What enabling linked to it; systemd's own disable removes it.
        const QString wanted = platform::unitFolder() + "/multi-user.target.wants/" + platform::serviceUnit(s.service);
        if (!reachable && QFileInfo(wanted).isSymLink())
            QFile::remove(wanted);
        // A unit whose last start failed would stay listed, "not-found failed".
        if (reachable)
            platform::resetFailedUnit(s.service);
        removed << s.service;
    }
    if (!reachable) {
        if (note)
            *note = removed.isEmpty() ? "systemd could not be asked to disable " + names.join(" and ") +
                                                ", as it does not run on this machine; no unit file of theirs was "
                                                "there."
                                      : "The unit files of " + removed.join(" and ") +
                                                " were removed; systemd could not be asked to disable them, as it "
                                                "does not run on this machine.";
        return QString();
    }
    QString message;
    if (!removed.isEmpty() && !platform::reloadUnits(&message))
        return message;
    return QString();
}

} // namespace serviceunits
