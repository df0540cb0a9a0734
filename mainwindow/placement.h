#pragma once
#include <QPoint>
#include <QRect>

// Where the 315x500 main window goes in the available desktop area: its
// width and height minus the window's, from the desktop's origin. The area's
// own offset is not added, so with a task bar at the left or top the window
// stays that far short of the right or bottom edge.
inline QPoint bottomRightPosition(const QRect &area)
{
    return QPoint((area.right() - area.left()) - 314, (area.bottom() - area.top()) - 499);
}
