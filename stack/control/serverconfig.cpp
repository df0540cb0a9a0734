#include "stack/control/serverconfig.h"

#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/net/packageinfo.h"
#include "stack/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace serverconfig {
namespace {

// The file's lines without their surrounding white space; none when it is
// not a readable file inside the install root.
QList<QByteArray> linesOf(const QString &file)
{
    QByteArray bytes;
    if (file.isEmpty() || !bytefile::readInRoot(file, &bytes))
        return {};
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    return lines;
}

// The bytes before index; all of them when index is -1 (nothing was found).
QByteArray before(const QByteArray &bytes, int index) { return index < 0 ? bytes : bytes.left(index); }

// The first word of a line, and the rest.
QByteArray firstWord(const QByteArray &line, QByteArray *rest)
{
    int end = 0;
    while (end < line.size() && line.at(end) != ' ' && line.at(end) != '\t')
        ++end;
    *rest = line.mid(end).trimmed();
    return line.left(end);
}

// A value as the servers take it: a quoted stretch without its quotes;
// else Apache's first word, or MariaDB's whole value up to a comment.
QByteArray unquoted(const QByteArray &value, bool wholeValue)
{
    if (!value.isEmpty() && (value.at(0) == '"' || value.at(0) == '\'')) {
        const int end = value.indexOf(value.at(0), 1);
        return value.mid(1, end < 0 ? -1 : end - 1);
    }
    QByteArray rest;
    if (!wholeValue)
        return firstWord(value, &rest);
    return before(value, value.indexOf(" #")).trimmed();
}

// A name taken as a path: an absolute one as it stands, a relative one
// under base; nothing without an absolute base to put it under.
QString under(const QByteArray &base, const QByteArray &name)
{
    const QString path = QFile::decodeName(name);
    if (path.isEmpty())
        return {};
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    const QString folder = QFile::decodeName(base);
    return QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder + QLatin1Char('/') + path) : QString();
}

QString apacheErrorLog(const QList<QByteArray> &lines)
{
    QByteArray serverRoot, log;
    int virtualHosts = 0;
    for (const QByteArray &line : lines) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QByteArray arguments;
        // Apache's directive names know no case.
        const QByteArray name = firstWord(line, &arguments).toLower();
        // A virtual host's own log gets its requests' errors, never those of the start.
        if (name == "<virtualhost")
            ++virtualHosts;
        else if (name == "</virtualhost>")
            virtualHosts = qMax(0, virtualHosts - 1);
        else if (virtualHosts == 0 && name == "serverroot")
            serverRoot = unquoted(arguments, false);
        else if (virtualHosts == 0 && name == "errorlog")
            log = unquoted(arguments, false);
    }
    if (log.startsWith('|') || log.toLower().startsWith("syslog"))
        return {};
    return under(serverRoot, log);
}

// The option groups the database server itself reads.
bool isServerGroup(const QByteArray &group)
{
    for (const char *name : {"mysqld", "server", "mariadb", "mariadbd"})
        if (group == name || group.startsWith(QByteArray(name) + '-'))
            return true;
    return false;
}

// What MariaDB's server groups say: the data folder and the error log, as written.
struct ServerOptions
{
    QByteArray dataDir;
    QByteArray log;
};

ServerOptions mariadbOptions(const QList<QByteArray> &lines)
{
    bool serverGroup = false;
    ServerOptions o;
    for (const QByteArray &line : lines) {
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const int end = line.indexOf(']');
            serverGroup = end > 0 && isServerGroup(line.mid(1, end - 1).trimmed().toLower());
            continue;
        }
        if (!serverGroup)
            continue;
        const int equals = line.indexOf('=');
        // Option names take "-" and "_" alike.
        const QByteArray key = before(line, equals).trimmed().toLower().replace('_', '-');
        const QByteArray value = equals < 0 ? QByteArray() : unquoted(line.mid(equals + 1).trimmed(), true);
        if (key == "datadir")
            o.dataDir = value;
        else if (key == "log-error")
            o.log = value;
    }
    return o;
}

QString mariadbErrorLog(const QList<QByteArray> &lines)
{
    const ServerOptions o = mariadbOptions(lines);
    QByteArray log = o.log;
    if (!log.isEmpty() && QFileInfo(QFile::decodeName(log)).suffix().isEmpty())
        log += ".err";
    return under(o.dataDir, log);
}

int portNumber(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 0;
}

// Nginx's listen: an address, a port or both. A socket file and TLS serve
// no plain HTTP.
int nginxPort(const QList<QByteArray> &words)
{
    if (words.contains("ssl") || words.contains("quic"))
        return 0;
    const QString value = QString::fromLatin1(words.at(1));
    if (value.startsWith(QLatin1String("unix:")))
        return 0;
    const bool addressOnly =
            value.endsWith(QLatin1Char(']')) || (!value.contains(QLatin1Char(':')) && portNumber(value) == 0);
    return addressOnly ? 80 : portNumber(portOf(value));
}

// Apache's Listen: [address:]port [protocol].
int apachePort(const QList<QByteArray> &words)
{
    if (words.size() > 2 && words.at(2).toLower() == "https")
        return 0;
    return portNumber(portOf(QString::fromLatin1(words.at(1))));
}

} // namespace

QString configFile(const QString &softname)
{
    const QString live = PackageInfo::cached(softname).pathConf();
    if (live.isEmpty())
        return {};
    const QString path = rootPath + live;
    return paths::isInsideRoot(path) ? path : QString();
}

QString errorLog(const QString &configFile)
{
    const QList<QByteArray> lines = linesOf(configFile);
    QString log = apacheErrorLog(lines);
    if (log.isEmpty())
        log = mariadbErrorLog(lines);
    return !log.isEmpty() && paths::isInsideRoot(log) ? log : QString();
}

QString dataDir(const QString &configFile)
{
    const QString folder = under(QByteArray(), mariadbOptions(linesOf(configFile)).dataDir);
    return !folder.isEmpty() && paths::resolvesInside(rootPath, folder) ? folder : QString();
}

int httpPort(const QString &configFile)
{
    int nginx = 0, apache = 0;
    for (const QByteArray &line : linesOf(configFile)) {
        // Nginx takes a "#" anywhere for a comment; Apache only at the start
        // of a line, and no Listen value holds one.
        const QByteArray code = before(line, line.indexOf('#'));
        // Nginx ends a statement with ";" and may put several on a line
        // between braces; an Apache directive is the line.
        int from = 0;
        for (int k = 0; k <= code.size(); ++k) {
            const char end = k < code.size() ? code.at(k) : '\n';
            if (end != ';' && end != '{' && end != '}' && end != '\n')
                continue;
            const QList<QByteArray> words = code.mid(from, k - from).simplified().split(' ');
            from = k + 1;
            if (words.size() < 2 || words.at(0).toLower() != "listen")
                continue;
            if (end == ';') {
                // The first server is the one that answers on its port
                // whatever name the address gives.
                if (nginx == 0 && words.at(0) == "listen")
                    nginx = nginxPort(words);
            } else if (const int port = apachePort(words)) {
                apache = port;
            }
        }
    }
    return nginx ? nginx : apache;
}

QString portOf(const QString &listen) { return listen.mid(listen.lastIndexOf(QLatin1Char(':')) + 1); }

} // namespace serverconfig
