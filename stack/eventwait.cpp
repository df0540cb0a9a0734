/*
 * Blocks the caller in a nested event loop for ms milliseconds.
 */
#include "stack/eventwait.h"

#include <QEventLoop>
#include <QTimer>

void waitWithEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}
