/*
 * Centres a window and fixes its size in one call: x and y are half of the desktop's leftover
 * width and height.
 */
#include "widgets/windowsize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void windowsize(int Wwidth, int Wheight, QWidget *winref)
{
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // A 1920 by 1080 desktop and an 800 by 600 window give (560, 240).
    const int x = (desktop.width() - Wwidth) / 2;
    const int y = (desktop.height() - Wheight) / 2;
    winref->setGeometry(x, y, Wwidth, Wheight);
    winref->setFixedSize(Wwidth, Wheight);
}
