/*
 * Makes the two widgets of the frameless dialogs' title strip, each placed at fixed coordinates on
 * the given parent and given the object name the caller passes, so the dialog can find or style
 * it.
 */
#include "widgets/titlestrip.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace titlestrip {

QLabel *icon(QWidget *parent, const char *objectName)
{
    auto *l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setGeometry(8, 8, 20, 20);
    l->setPixmap(QPixmap(":/icons/images/brenvalitorzelvo.png"));
    // The picture is stretched to fill the 20 by 20 label, whatever its own size.
    l->setScaledContents(true);
    return l;
}

QPushButton *closeButton(QWidget *parent, const char *objectName, int x)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setGeometry(x, 0, 35, 35);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(QIcon(":/icons/images/close.png"));
    b->setIconSize(QSize(20, 20));
    // Transparent at rest, so the strip's background shows through until the pointer is over the
    // button.
    b->setStyleSheet("QPushButton{background:transparent; border:none;}"
                     "QPushButton:hover{background-color:rgb(199, 0, 57);}");
    return b;
}

} // namespace titlestrip
