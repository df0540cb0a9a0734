/*
 * Gives a frameless window mouse dragging through an event filter parented to the window, so the
 * filter is deleted with it. A press records where the pointer is inside the window, and each move
 * places the window's top-left at the global pointer position minus that point.
 */
#include "widgets/windowdrag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPoint>
#include <QWidget>

namespace {
class WindowDrag : public QObject
{
public:
    explicit WindowDrag(QWidget *window) : QObject(window), m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            dragOffset = static_cast<QMouseEvent *>(event)->pos();
            // Consumed, so the window's own press handler never sees the press.
            return true;
        case QEvent::MouseMove:
            // For example, a press at (40, 10) followed by the pointer at global (500, 300) puts
            // the window at (460, 290).
            m_window->move(static_cast<QMouseEvent *>(event)->globalPos() - dragOffset);
            return true;
        default:
            return false;
        }
    }

private:
    QWidget *m_window;
    QPoint dragOffset; // pointer position inside the window at the last press
};
} // namespace

void enableWindowDrag(QWidget *window) { new WindowDrag(window); }
