#include "stack/control/serverconfig.h"

#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/packageinfo.h"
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

// Nginx's listen: an address, a port or both, then its parameters. A socket
// file and QUIC serve no page over TCP; "ssl" makes it TLS.
Listener nginxListener(const QList<QByteArray> &words)
{
    const QString value = QString::fromLatin1(words.at(1));
    if (words.contains("quic") || value.startsWith(QLatin1String("unix:")))
        return {};
    const bool addressOnly =
            value.endsWith(QLatin1Char(']')) || (!value.contains(QLatin1Char(':')) && portNumber(value) == 0);
    return {addressOnly ? 80 : portNumber(portOf(value)), words.contains("ssl")};
}

// Apache's Listen: [address:]port [protocol]. Without a protocol, 443 and a
// Listen inside a block of an ssl module serve TLS, as Apache takes them.
Listener apacheListener(const QList<QByteArray> &words, bool inTlsBlock)
{
    const int port = portNumber(portOf(QString::fromLatin1(words.at(1))));
    if (words.size() < 3)
        return {port, inTlsBlock || port == 443};
    const QByteArray protocol = words.at(2).toLower();
    if (protocol != "http" && protocol != "https")
        return {};
    return {port, protocol == "https"};
}

// An Apache <IfModule NAME> for one of the TLS modules (not its negation).
bool isTlsModuleBlock(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    return !n.startsWith('!') && (n.contains("ssl") || n.contains("tls"));
}

// The first plain listener, else the first TLS one.
struct FirstListeners
{
    Listener plain, tls;
    void take(const Listener &l)
    {
        Listener &slot = l.tls ? tls : plain;
        if (l.port > 0 && slot.port == 0)
            slot = l;
    }
    bool any() const { return plain.port > 0 || tls.port > 0; }
    Listener chosen() const { return plain.port > 0 ? plain : tls; }
};

// Apache's directives are lines; a block's tags stand on lines of their own.
Listener apachePages(const QList<QByteArray> &lines)
{
    FirstListeners found;
    QList<bool> blocks; // the open <IfModule> blocks: whether each is a TLS module's
    for (const QByteArray &line : lines) {
        if (line.startsWith('#'))
            continue;
        QByteArray rest;
        const QByteArray name = firstWord(line, &rest).toLower();
        if (name == "<ifmodule") {
            blocks << isTlsModuleBlock(before(rest, rest.indexOf('>')).trimmed());
        } else if (name == "</ifmodule>") {
            if (!blocks.isEmpty())
                blocks.removeLast();
        } else if (name == "listen") {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() >= 2)
                found.take(apacheListener(words, blocks.contains(true)));
        }
    }
    return found.chosen();
}

// Nginx's statements end with ";" and may stand several on a line between
// braces or run over several lines; "#" starts a comment anywhere. The
// first server is the one that answers on its port whatever name the
// address gives. *found tells whether any listen statement stood.
Listener nginxPages(const QList<QByteArray> &lines, bool *found)
{
    FirstListeners listeners;
    *found = false;
    QByteArray statement;
    for (const QByteArray &line : lines) {
        // A block tag is Apache's: no statement of Nginx runs over it.
        if (line.startsWith('<')) {
            statement.clear();
            continue;
        }
        const QByteArray code = before(line, line.indexOf('#'));
        for (const char c : code) {
            if (c != ';' && c != '{' && c != '}') {
                statement += c;
                continue;
            }
            const QList<QByteArray> words = statement.simplified().split(' ');
            statement.clear();
            if (c != ';' || words.size() < 2 || words.at(0) != "listen")
                continue;
            *found = true;
            listeners.take(nginxListener(words));
        }
        statement += ' ';
    }
    return listeners.chosen();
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

Listener pagesListener(const QString &configFile)
{
    const QList<QByteArray> lines = linesOf(configFile);
    bool nginx = false;
    const Listener n = nginxPages(lines, &nginx);
    return nginx ? n : apachePages(lines);
}

int httpPort(const QString &configFile)
{
    const Listener l = pagesListener(configFile);
    return l.tls ? 0 : l.port;
}

QString portOf(const QString &listen) { return listen.mid(listen.lastIndexOf(QLatin1Char(':')) + 1); }

} // namespace serverconfig
