#include "stack/control/serviceunits.h"

#include "platform/services.h"
#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/control/runstate.h"
#include "stack/packages/registry.h"
#include "stack/paths.h"
#include "stack/textescape.h"
#include "stack/net/packageinfo.h"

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

bool plainExecChar(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QStringLiteral("/._-+=,:@^~").contains(c) || c.unicode() > 0x7f;
}

QString execWord(const QString &word)
{
    bool quote = word.isEmpty() || word == QLatin1String(";");
    for (const QChar c : word)
        quote = quote || (!plainExecChar(c) && c != '$' && c != '%');
    QString out;
    for (const QChar c : textescape::backslashed(word)) {
        if (c == '"')
            out += "\\\"";
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else if (c == '$')
            out += "$$"; // environment variables are expanded, even inside quotes
        else
            out += c;
    }
    out = noSpecifiers(out);
    return quote ? '"' + out + '"' : out;
}

// A path setting takes the rest of its line as it stands: it cannot hold a line break.
bool pathFits(const QString &path) { return !path.contains('\n') && !path.contains('\r'); }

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

} // namespace

QString execLine(const QStringList &words)
{
    QStringList out;
    for (const QString &w : words)
        out << execWord(w);
    return out.join(' ');
}

bool unitText(const Server &server, QByteArray *text, QString *problem)
{
    // The server runs as it does in process mode: its own start command, in
    // the install root, with its program made absolute.
    QStringList start = QProcess::splitCommand(getCmd(server.package, false, QStringLiteral("Started")));
    if (start.isEmpty())
        start = QStringList{server.program};
    const QString program = start.first();
    const QString absolute = QDir::cleanPath(QDir::isAbsolutePath(program) ? program : rootPath + '/' + program);
    if (!paths::underRoot(absolute) || !QFileInfo(absolute).isFile()) {
        *problem = refusedInstall(server, program + " is missing.");
        return false;
    }
    start[0] = absolute;
    if (!pathFits(rootPath)) {
        *problem = refusedInstall(server, "the install root's path holds a line break.");
        return false;
    }

    const PackageInfo info = PackageInfo::load(server.package);
    const QString pidFile = info.pid().isEmpty() ? QString() : QDir::cleanPath(runstate::pidFilePath(info.pid()));
    const bool forking = !pidFile.isEmpty() && paths::underRoot(pidFile) && pathFits(pidFile);

    QString unit =
            "[Unit]\nDescription=" + noSpecifiers("ZELVO " + displayName(server).simplified()) + "\n\n[Service]\n";
    unit += forking ? "Type=forking\nPIDFile=" + noSpecifiers(pidFile) + '\n' : QString("Type=simple\n");
    unit += "WorkingDirectory=" + noSpecifiers(rootPath) + '\n';
    unit += "ExecStart=" + execLine(start) + '\n';
    // A stop by pid file is what the service manager does by itself.
    const QString stop = getCmd(server.package, false, QStringLiteral("Stopped"));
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
    for (int i = 0; i < servers.size(); ++i) {
        bytefile::AtomicFile f(unitPath(servers[i].service));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                         QFileDevice::ReadOther);
        if (!f.open() || !f.write(texts[i]) || !f.commit())
            return refusedInstall(servers[i], f.errorString());
    }
    QString message;
    if (!platform::reloadUnits(&message))
        return message;
    for (const Server &s : servers) {
        if (!platform::enableUnit(s.service, &message))
            return message;
    }
    return QString();
}

QString remove(const QVector<Server> &servers)
{
    bool removed = false;
    for (const Server &s : servers) {
        const QString path = unitPath(s.service);
        const QFileInfo file(path);
        if (!file.exists() && !file.isSymLink())
            continue; // never installed here: nothing to remove
        QString message;
        if (!platform::disableUnit(s.service, &message))
            return message;
        if (!QFile::remove(path))
            return "Cannot remove the service " + s.service + ": " + path + " could not be deleted.";
        removed = true;
    }
    QString message;
    if (removed && !platform::reloadUnits(&message))
        return message;
    return QString();
}

} // namespace serviceunits
