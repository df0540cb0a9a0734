/*
 * A single static LogSink relays every logged line to whatever is connected to its signal.
 */
#include "stack/log.h"

LogSink *LogSink::instance()
{
    static LogSink sink;
    return &sink;
}

void logLine(const QString &text) { emit LogSink::instance()->line(text); }

QString withReason(const QString &line, const QString &reason) { return reason.isEmpty() ? line : line + " " + reason; }
