#include "stack/waits.h"

#include "stack/globals.h"
#include "stack/timing.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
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

namespace busytransfers {

namespace {
QList<QPointer<const QObject>> g_underWay;
quint64 g_failures = 0;
} // namespace

void started(const QObject *owner)
{
    if (!g_underWay.contains(owner))
        g_underWay << owner;
}

void ended(const QObject *owner, bool failed)
{
    // Only a transfer that said it started counts.
    if (g_underWay.removeAll(owner) > 0 && failed)
        ++g_failures;
}

int underWay()
{
    g_underWay.removeAll(nullptr);
    return g_underWay.size();
}

quint64 failures() { return g_failures; }

} // namespace busytransfers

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
    m_failuresBefore = busytransfers::failures();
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
    const bool givenUp = busytransfers::failures() != m_failuresBefore && busytransfers::underWay() == 0;
    if (downloadBusy && !givenUp && m_counter <= timing().waitTicks - 1)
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
