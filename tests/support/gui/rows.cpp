#include "rows.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <functional>

namespace {
template<class T> QWidget *at(const QList<T *> &list, int row)
{
    return row >= 0 && row < list.size() ? list[row] : nullptr;
}

using List = std::function<QWidget *(const Ui::Zelvo &, int)>;
#define ROW_LIST(member)                                                                                               \
    {                                                                                                                  \
        QStringLiteral(#member), [](const Ui::Zelvo &ui, int row) { return at(ui.member, row); }                       \
    }
const QHash<QString, List> &lists()
{
    static const QHash<QString, List> all{
            ROW_LIST(appRowFrames),      ROW_LIST(appStatusLabels),   ROW_LIST(appSettingsButtons),
            ROW_LIST(appNameLabels),     ROW_LIST(appStopButtons),    ROW_LIST(appSettingsPanels),
            ROW_LIST(appConfigButtons),  ROW_LIST(appRestoreButtons), ROW_LIST(appLogButtons),
            ROW_LIST(appRestartButtons), ROW_LIST(appStartButtons),   ROW_LIST(appUpdateButtons),
            ROW_LIST(appRowLines),
    };
    return all;
}
#undef ROW_LIST
} // namespace

QWidget *rowWidget(const Ui::Zelvo &ui, const QString &part, int row)
{
    QWidget *found = nullptr;
    if (const auto list = lists().constFind(part); list != lists().constEnd())
        found = (*list)(ui, row);
    else if (QWidget *frame = at(ui.appRowFrames, row))
        found = frame->findChild<QWidget *>(part);
    if (!found)
        qWarning().noquote() << "no" << part << "in app row" << row;
    return found;
}
