#pragma once
// Waits that keep every event source live (timers, watchers, network replies)
// and sleep in the event dispatcher instead of spinning a core.
#include <QEventLoop>
#include <QObject>

class QTimer;

namespace waits {
// Returns once ms milliseconds have passed since the call, handling events meanwhile.
void msDelay(int ms);
// The same in seconds.
void delay(int seconds);
} // namespace waits

// The transfers that downloadBusy stands for (the catalogue, the missing
// descriptions, the update check) say here when they start and how they end,
// so that a wait can tell a transfer under way from one that will never clear
// the flag. An owner destroyed before its end no longer counts as under way.
namespace busytransfers {
void started(const QObject *owner);
void ended(const QObject *owner, bool failed); // nothing unless owner had started
int underWay();
// How many have ended in failure since the program started.
quint64 failures();
} // namespace busytransfers

// The modal wait on downloadBusy: ticks (1000 ms each) until a tick finds the
// flag clear or the 60th tick comes. A tick at which no transfer is under way
// and one has failed since the wait began ends it as well: nothing would clear
// the flag. It always lasts at least one tick.
class ModalWait : public QObject
{
    Q_OBJECT
public:
    explicit ModalWait(QObject *parent = nullptr);
    ~ModalWait() override;

    void waitWhileBusy();
    bool isWaiting() const { return m_ticker != nullptr; }

public slots:
    // One tick of the wait.
    void isFileLoaded();

private:
    void finish();

    QEventLoop m_loop;
    QTimer *m_ticker = nullptr;
    int m_counter = 0;
    quint64 m_failuresBefore = 0;
};
