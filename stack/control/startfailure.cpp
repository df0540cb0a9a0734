#include "stack/control/startfailure.h"

#include "stack/globals.h"
#include "stack/paths.h"
#include "stack/timing.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QVector>

namespace startfailure {
namespace {

constexpr qint64 kLogRead = 64 * 1024;

// How much a line says about a failed start.
enum Weight { Minor, Plain, Error, Fatal };

// What a log puts before its message: a time stamp, the level and other
// bracketed fields, a program name before them, Nginx's process numbers.
// MariaDB and older MySQL pad an hour below 10 with a blank, so a stamp
// reads alike at any hour:
//   2026-12-16  2:46:29 0 [ERROR] ...                        MariaDB
//   261216  2:46:29 [ERROR] ...                              older MySQL
//   2026-12-16T02:46:29.123456Z 0 [ERROR] [MY-010262] ...    MySQL
//   [Wed Dec 16 02:45:52.636230 2026] [core:error] [pid 3987:tid 3987] ...
//   2026/12/16 02:47:47 [emerg] 7509#7509: ...
//   nginx: [emerg] ...
const QRegularExpression kLead(QStringLiteral(R"(^(?:(?:\d{4}[-/]\d\d[-/]\d\d|\d{6})(?:T| +)\d?\d:\d\d:\d\d)"
                                              R"((?:\.\d+)?(?:Z|[+-]\d\d:?\d\d)?(?: \d+)? )?)"
                                              R"((?:[\w.-]+: (?=\[))?(?:\[[^\]]*\] ?)*(?:\d+#\d+: )?)"));
// The level among those fields: [ERROR], [Warning], [core:error], [emerg].
const QRegularExpression kLevel(QStringLiteral(R"(\[(?:[\w-]*:)?(\w+)\])"));
// A failed system call's number: Apache's "(98)Address already in use:",
// MariaDB's "(Errcode: 2 ...)". Whatever else a server prints about itself
// (Apache's guess at its own name, say) is said without one.
const QRegularExpression kSystemError(QStringLiteral(R"(^\(\d+\)|\bErrcode: \d)"));
// Apache's notes about its own name, written without their level at every
// start where no ServerName is set and the host name is no full domain name
// or does not resolve (a container, a network namespace): "AH00557:
// apache2: apr_sockaddr_info_get() failed for vm", "AH00558: apache2: Could
// not reliably determine the server's fully qualified domain name, ...".
const QRegularExpression kApacheNameNote(QStringLiteral(R"(^AH0055[78]: )"));

struct Entry
{
    QString text; // the message, without what the log put before it
    Weight weight = Plain;
};

Weight weigh(const QString &lead, const QString &message)
{
    const QString level = kLevel.match(lead).captured(1).toLower();
    static const QStringList minor = {"warn", "warning", "notice", "note", "info", "debug"};
    // MariaDB's last word after every failure names no reason.
    if (minor.contains(level) || message.compare(QLatin1String("Aborting"), Qt::CaseInsensitive) == 0 ||
        kApacheNameNote.match(message).hasMatch())
        return Minor;
    static const QStringList fatal = {"emerg", "alert", "crit", "fatal"};
    if (fatal.contains(level) || message.contains(QLatin1String("fatal"), Qt::CaseInsensitive))
        return Fatal;
    if (level == QLatin1String("error") || message.contains(QLatin1String("error"), Qt::CaseInsensitive) ||
        kSystemError.match(message).hasMatch())
        return Error;
    return Plain;
}

// The text's lines without control characters (MariaDB rings the bell),
// a heading that ends in ":" joined with the line after it.
QVector<Entry> entries(const QByteArray &text)
{
    QStringList lines;
    for (const QByteArray &raw : text.split('\n')) {
        QString line = QString::fromUtf8(raw);
        for (QChar &c : line)
            if (c.category() == QChar::Other_Control)
                c = QLatin1Char(' ');
        line = line.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    QVector<Entry> out;
    for (int k = 0; k < lines.size(); ++k) {
        QString line = lines.at(k);
        if (line.endsWith(QLatin1Char(':')) && k + 1 < lines.size())
            line += QLatin1Char(' ') + lines.at(++k);
        const int leadLength = kLead.match(line).capturedLength();
        const QString message = line.mid(leadLength);
        const QString lead = line.left(leadLength);
        out.append({message.isEmpty() ? line : message, weigh(lead, message)});
    }
    return out;
}

// The first of the weightiest entries; none when no entry weighs least.
const Entry *weightiest(const QVector<Entry> &list, Weight least)
{
    const Entry *best = nullptr;
    for (const Entry &e : list)
        if (e.weight >= least && (!best || e.weight > best->weight))
            best = &e;
    return best;
}

} // namespace

QString reason(const QByteArray &errorOutput, const QByteArray &errorLog)
{
    const QVector<Entry> output = entries(errorOutput);
    if (const Entry *e = weightiest(output, Error))
        return e->text;
    const QVector<Entry> log = entries(errorLog);
    if (const Entry *e = weightiest(log, Error))
        return e->text;
    // A warning or a note is never the reason: MariaDB warns at every start
    // on a machine without a network card, long before it fails or answers.
    const Entry *e = weightiest(output, Plain);
    return e ? e->text : QString();
}

QString commandFailure(const QByteArray &output, const QString &which, bool bySignal, int status)
{
    const QString why = reason(output, QByteArray());
    if (!why.isEmpty())
        return why;
    return bySignal ? QStringLiteral("its %1 command ended by a signal").arg(which)
                    : QStringLiteral("its %1 command ended with status %2").arg(which).arg(status);
}

QString noAnswer()
{
    const Timing &t = timing();
    const int seconds = qMax(1, qRound(t.statusTries * qint64(t.statusIntervalMs) / 1000.0));
    return QStringLiteral("it did not answer within %1 s").arg(seconds);
}

QString launchFailure(const QString &program, const QString &error)
{
    const bool there = program.contains(QLatin1Char('/')) ? QFileInfo::exists(program)
                                                          : !QStandardPaths::findExecutable(program).isEmpty();
    if (!there)
        return program + QStringLiteral(" is missing");
    // The process facility names the system call that failed; the user needs only its reason.
    const QString prefix = QStringLiteral("execvp: ");
    return program + QStringLiteral(": ") + (error.startsWith(prefix) ? error.mid(prefix.size()) : error);
}

LogMark mark(const QString &logPath)
{
    if (logPath.isEmpty())
        return {};
    return {logPath, QFileInfo(logPath).size()};
}

QByteArray since(const LogMark &mark)
{
    if (mark.path.isEmpty() || !paths::isInsideRoot(mark.path))
        return {};
    QFile log(mark.path);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    if (log.size() >= mark.size)
        log.seek(mark.size);
    return log.read(kLogRead);
}

} // namespace startfailure
