/*
 * Finds an app-row widget through the form's per-row lists, keyed by list name, or else by object
 * name among the children of that row's frame. clickRowSwitch uses this lookup to press whichever
 * face of the start/stop switch is showing.
 */
#include "rows.h"

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {
template<class T> QList<QWidget *> widgets(const QList<T *> &list)
{
    // Copies the typed pointers into a plain QWidget list, so every list fits one map type.
    return QList<QWidget *>(list.begin(), list.end());
}

QHash<QString, QList<QWidget *>> rowLists(const Ui::Zelvo &ui)
{
    return {{"appRowFrames", widgets(ui.appRowFrames)},
            {"appStatusLabels", widgets(ui.appStatusLabels)},
            {"appSettingsButtons", widgets(ui.appSettingsButtons)},
            {"appNameLabels", widgets(ui.appNameLabels)},
            {"appStopButtons", widgets(ui.appStopButtons)},
            {"appSettingsPanels", widgets(ui.appSettingsPanels)},
            {"appConfigButtons", widgets(ui.appConfigButtons)},
            {"appRestoreButtons", widgets(ui.appRestoreButtons)},
            {"appLogButtons", widgets(ui.appLogButtons)},
            {"appRestartButtons", widgets(ui.appRestartButtons)},
            {"appStartButtons", widgets(ui.appStartButtons)},
            {"appUpdateButtons", widgets(ui.appUpdateButtons)},
            {"appRowLines", widgets(ui.appRowLines)}};
}
} // namespace

QWidget *rowWidget(const Ui::Zelvo &ui, const QString &part, int row)
{
    // The map is rebuilt on each call, so it follows the form's lists as they are now.
    const QHash<QString, QList<QWidget *>> lists = rowLists(ui);
    QWidget *found = nullptr;
    if (lists.contains(part))
        found = lists[part].value(row);
    else if (QWidget *frame = ui.appRowFrames.value(row))
        found = frame->findChild<QWidget *>(part);
    if (!found)
        qWarning().noquote() << "no" << part << "in app row" << row;
    return found;
}

QString clickRowSwitch(const Ui::Zelvo &ui, int row)
{
    QAbstractButton *stop = rowButton(ui, "appStopButtons", row);
    // A hidden stop button counts as not offered, so start is clicked. The returned word follows
    // this choice even when no button was found.
    const bool offersStop = stop && stop->isVisible();
    if (QAbstractButton *b = offersStop ? stop : rowButton(ui, "appStartButtons", row))
        b->click();
    return offersStop ? QStringLiteral("stop") : QStringLiteral("start");
}
