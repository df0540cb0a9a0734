/*
 * Watches every show and hide event in the application through an event filter. On a message box's
 * show, it records "title|text" and queues a click of the chosen button, so the press lands once
 * the box runs its own event loop. A 20 ms timer rechecks the tracked boxes so that a changed text
 * becomes a new entry, updates the peak count of open boxes and hands the frontmost modal box to
 * the test's hook. m_open is pruned on every show and hide.
 */
#include "boxanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer) : m_answer(answer)
{
    qApp->installEventFilter(this);
    m_poll.setInterval(20);
    connect(&m_poll, &QTimer::timeout, this, &BoxAnswerer::poll);
    m_poll.start();
}

BoxAnswerer::~BoxAnswerer() { qApp->removeEventFilter(this); }

int BoxAnswerer::openBoxes()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(w) && w->isVisible())
            ++n;
    return n;
}

void BoxAnswerer::note(Met &met, const QString &suffix)
{
    const QString entry = met.box->windowTitle() + "|" + met.box->text();
    // A poll of a box whose title and text have not changed adds nothing; only a different text
    // since its last entry is kept.
    if (entry == met.last)
        return;
    met.last = entry;
    m_seen << entry + suffix;
}

bool BoxAnswerer::eventFilter(QObject *watched, QEvent *event)
{
    const bool shown = event->type() == QEvent::Show;
    auto *box = shown || event->type() == QEvent::Hide ? qobject_cast<QMessageBox *>(watched) : nullptr;
    if (!box)
        return false;
    // A box is dropped on both show and hide, and so is any destroyed box, so a box shown again
    // appears in m_open only once.
    for (int i = m_open.size() - 1; i >= 0; --i)
        if (!m_open[i].box || m_open[i].box == box)
            m_open.removeAt(i);
    if (!shown)
        return false;
    m_mostOpen = qMax(m_mostOpen, openBoxes());
    ++m_boxes;
    m_open << Met{box, QString()};
    // The text is read as the box appears, before anything (a countdown, say)
    // can change it; the button is pressed once the box runs its own event
    // loop, as a user would.
    const QMessageBox::StandardButton answer = m_answer;
    const bool missing = answer != QMessageBox::NoButton && !box->button(answer);
    note(m_open.last(), missing ? " (no such button)" : "");
    if (answer == QMessageBox::NoButton)
        return false;
    const QPointer<QMessageBox> guarded(box);
    // The zero-delay timer fires from inside the box's exec loop, and the QPointer skips the click
    // if the box was deleted first.
    QTimer::singleShot(0, this, [guarded, answer] {
        if (!guarded)
            return;
        if (QAbstractButton *b = guarded->button(answer))
            b->click();
        else
            guarded->reject();
    });
    return false;
}

void BoxAnswerer::poll()
{
    for (Met &met : m_open)
        if (met.box && !met.last.isEmpty())
            note(met);
    m_mostOpen = qMax(m_mostOpen, openBoxes());
    auto *front = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (m_onBox && front && front->isVisible())
        m_onBox(front);
}
