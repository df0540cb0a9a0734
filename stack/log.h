#pragma once
// The one log sink. Stack code reports lines here; the main window connects
// the signal to its log pane. Lines sent from a worker thread arrive on the
// receiver's thread through the queued connection Qt picks automatically.
#include <QObject>
#include <QString>

class LogSink : public QObject
{
    Q_OBJECT
public:
    static LogSink *instance();
signals:
    void line(const QString &text);
};

// Append one line to the main log.
void logLine(const QString &text);

// A failure's line with its reason after it, when there is one: the line
// stays as the system says it ("PHP 8.2 Installation failed!"), the reason
// follows it ("... Could not write bin/php: No space left on device").
QString withReason(const QString &line, const QString &reason);
