#include "boxanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer) : m_answer(answer) { qApp->installEventFilter(this); }

BoxAnswerer::~BoxAnswerer() { qApp->removeEventFilter(this); }

bool BoxAnswerer::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = event->type() == QEvent::Show ? qobject_cast<QMessageBox *>(watched) : nullptr;
    if (!box)
        return false;
    // Pressed once the box runs its own event loop, as a user would.
    const QPointer<QMessageBox> guarded(box);
    const QMessageBox::StandardButton answer = m_answer;
    QTimer::singleShot(0, this, [this, guarded, answer] {
        if (!guarded)
            return;
        const QString seen = guarded->windowTitle() + "|" + guarded->text();
        if (QAbstractButton *b = guarded->button(answer)) {
            m_seen << seen;
            b->click();
        } else {
            m_seen << seen + " (no such button)";
            guarded->reject();
        }
    });
    return false;
}
