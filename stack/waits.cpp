#include "stack/waits.h"

#include "stack/globals.h"
#include "stack/timing.h"

#include <QElapsedTimer>
#include <QTimer>

namespace waits {

void msDelay(int ms)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // Blocks in the dispatcher until an event or the wake-up timer arrives.
    // Unlike QEventLoop::exec this also works while the application is
    // already quitting, so the wait neither spins nor returns early.
    for (qint64 left = ms; left > 0; left = ms - clock.elapsed()) {
        wake.start(int(left));
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void delay(int seconds) { msDelay(seconds * 1000); }

} // namespace waits

ModalWait::ModalWait(QObject *parent) : QObject(parent) {}

ModalWait::~ModalWait() { delete m_ticker; }

void ModalWait::waitWhileBusy()
{
    if (m_ticker) {
        // A wait asked for inside a running one waits until that one ends.
        QEventLoop inner;
        while (m_ticker)
            inner.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    m_ticker = new QTimer;
    m_ticker->setInterval(timing().tickMs);
    m_ticker->setTimerType(Qt::PreciseTimer);
    connect(m_ticker, &QTimer::timeout, this, &ModalWait::isFileLoaded);
    m_ticker->start();
    m_loop.exec();
    // exec returns at once when the application is quitting; leave no ticker behind.
    if (m_ticker)
        finish();
}

void ModalWait::isFileLoaded()
{
    ++m_counter;
    if (downloadBusy && m_counter <= timing().waitTicks - 1)
        return;
    finish();
    m_loop.quit();
}

void ModalWait::finish()
{
    m_counter = 0;
    m_ticker->stop();
    m_ticker->deleteLater();
    m_ticker = nullptr;
}
