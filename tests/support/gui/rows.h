#pragma once
// A widget of an app row of the main form, by row and by a name for it:
// either the name of the form's list ("appStartButtons", "appStatusLabels",
// "appSettingsPanels", ...) or an object name the row's widgets carry
// ("pushButton_5", "pushButton_10"). Null, with a warning naming what was
// asked for, when the form has no such row or name, or the widget found is
// not of the kind asked for.
//     QVERIFY(rowButton(ui, "appStopButtons", 1)->isVisible());
#include "mainwindow/zelvoform.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <QtDebug>

QWidget *rowWidget(const Ui::Zelvo &ui, const QString &part, int row);

template<class W> W *rowWidget(const Ui::Zelvo &ui, const QString &part, int row)
{
    QWidget *w = rowWidget(ui, part, row);
    W *typed = qobject_cast<W *>(w);
    if (w && !typed)
        qWarning().noquote() << part << "in app row" << row << "is a" << w->metaObject()->className();
    return typed;
}

inline QAbstractButton *rowButton(const Ui::Zelvo &ui, const QString &part, int row)
{
    return rowWidget<QAbstractButton>(ui, part, row);
}

// Clicks the face the switch of a service row shows, as a user does: its
// stop button while the row offers the stop, else its start button. Says
// which it was, "stop" or "start".
QString clickRowSwitch(const Ui::Zelvo &ui, int row);
