// The default-version switch: a version list's row makes its version the
// group's default, or opens the applications manager on the group.
#include "mainwindow/zelvo.h"

#include "mainwindow/zelvoform.h"
#include "stack/log.h"
#include "stack/registry.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

void Zelvo::changeVersion(int g, int e)
{
    if (e < 0 || e >= ui->versionNames.value(g).size())
        return;
    const QString name = ui->versionNames.value(g).value(e);
    const QString group = ui->versionGroupTypes.value(g).value(e);
    const QString fullname = ui->versionFullnames.value(g).value(e);

    if (fullname.isEmpty()) {
        // The applications manager waits for a fresh catalogue; a rebuild
        // meanwhile may take the button away.
        QPointer<QPushButton> button = ui->versionButtons.value(g).value(e);
        if (button)
            button->setEnabled(false);
        on_pushButton_70_clicked(group, QString());
        if (button)
            button->setEnabled(true);
        return;
    }

    showBusy(true);
    ui->scrollArea->show();
    if (QScrollArea *list = ui->versionScrollAreas.value(g))
        list->hide();
    collectRunningApps();
    // A registry that cannot be read is never written over (that would erase
    // every record), and no link is made for a switch that does not happen.
    // Without a write no rebuild follows to take the overlay down.
    if (!registry::rewritable()) {
        showBusy(false);
        return;
    }
    if (group.contains(QLatin1String("php"), Qt::CaseInsensitive))
        create_shortcut(name, group);
    if (!registry::setDefault(group, name)) {
        showBusy(false);
        return;
    }
    setconfig();
    logLine(group.toUpper() + QStringLiteral(" version changed to ") + fullname);
    sequenceFocus();
}
