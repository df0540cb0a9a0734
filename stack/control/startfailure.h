#pragma once
// Why a server did not start, in one line: chosen from what it wrote to its
// error output and, when that says no error, from what its error log got
// during the start.
#include <QByteArray>
#include <QString>

namespace startfailure {

// The line that says why. A heading that ends in ":" counts together with
// its next line. A fatal error comes first, then a line that says error or
// gives a failed system call's number, then any other line of the output; of
// equal ones the first counts. A warning or a note never counts: "" when
// nothing else was read. The error log's lines count only when the output
// has no error and the log has one. Log lines lose their time stamp and
// level marks.
QString reason(const QByteArray &errorOutput, const QByteArray &errorLog);

// Why a command of a server's (its stop or restart command, which) failed:
// the line of its output that says why by the rule above, else how it
// ended, "its <which> command ended with status N" or "... ended by a
// signal".
QString commandFailure(const QByteArray &output, const QString &which, bool bySignal, int status);

// The reason of a start whose wait ran out before anything weightier than a
// warning was read: "it did not answer within N s", N the wait's limit.
QString noAnswer();

// Why a program could not be run at all: "<program> is missing" when
// there is no such file (a bare name: none on PATH), else "<program>: "
// and the reason in the process error (error).
QString launchFailure(const QString &program, const QString &error);

// Where a log stood when a start began, so that only what the start wrote
// is read afterwards.
struct LogMark
{
    QString path; // "" when the server names no log the panel may read
    qint64 size = 0;
};
LogMark mark(const QString &logPath);
// What was added to the log since the mark, at most the first 64 KiB of it
// (from its start when it is shorter now: emptied or rotated).
QByteArray since(const LogMark &mark);

} // namespace startfailure
