/*
 * The receiver object owned here lets the destructor cut only this capture's connection to the
 * sink.
 */
#include "logcapture.h"

#include "stack/log.h"

LogCapture::LogCapture()
{
    QObject::connect(LogSink::instance(), &LogSink::line, &m_receiver, [this](const QString &l) { m_lines << l; });
}

LogCapture::~LogCapture() { QObject::disconnect(LogSink::instance(), nullptr, &m_receiver, nullptr); }
