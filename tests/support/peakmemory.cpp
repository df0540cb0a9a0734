/*
 * Scans /proc/self/status for the "VmHWM:" line and takes its first number: "VmHWM:   51234 kB"
 * gives 51234. It returns -1 when the file or the line is missing.
 */
#include "peakmemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
