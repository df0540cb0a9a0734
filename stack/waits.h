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

// The modal wait on downloadBusy: ticks (1000 ms each) until a tick finds the
// flag clear or the 60th tick comes. It always lasts at least one tick.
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
};
