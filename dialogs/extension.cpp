/*
 * Shows a frameless, window-modal checklist of a package's PHP extensions, read from and written
 * through m_editor. Each toggle, by click or keyboard, goes through save into the pending
 * checkedNames and uncheckedNames lists. toggled also sets the boxes the editor reports as
 * following from the change, and shows a line about them under the list, growing the window once.
 * Apply writes the pending lists and clears them on success. It then asks whether to close, and
 * afterwards emits extensionsChanged when the editor reports a change.
 */
#include "dialogs/extension.h"

#include "widgets/titlestrip.h"
#include "stack/log.h"
#include "stack/packageinfo.h"
#include "widgets/windowdrag.h"

#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>

namespace Ui {
void extension::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName("extension");
    window->resize(195, 290);
    window->setStyleSheet("background-color:rgb(35, 35, 31);");
    window->setWindowTitle("PHP Extensions");
    centralwidget = new QWidget(window);
    centralwidget->setObjectName("centralwidget");

    label = new QLabel(centralwidget);
    label->setObjectName("label");
    label->setGeometry(35, 0, 80, 35);
    label->setText("<html><head/><body><p><span style=\" font-size:10pt; color:#ffffff;\">Extensions</span></p>"
                   "</body></html>");
    label_2 = titlestrip::icon(centralwidget, "label_2");
    // The object names pushButton and pushButton_2 are what connectSlotsByName uses to link
    // on_pushButton_clicked and on_pushButton_2_clicked; renaming either silently drops its slot.
    pushButton_2 = titlestrip::closeButton(centralwidget, "pushButton_2", 160);

    listView = new QListView(centralwidget);
    listView->setObjectName("listView");
    listView->setGeometry(2, 35, 191, 215);
    listView->setIconSize(QSize(20, 20));
    listView->setWordWrap(true); // a long line (a folder's path) is not cut off
    listView->setStyleSheet("QListView{background-color:white; border:none;}"
                            "QScrollBar:vertical{width:5px; background:white;}"
                            "QScrollBar:horizontal{height:5px; background:white;}"
                            "QScrollBar::handle{background:rgb(190, 190, 190);}"
                            "QScrollBar::add-line, QScrollBar::sub-line{width:0px; height:0px;}");

    // Under the list, where the window makes room for it once it is needed.
    label_3 = new QLabel(centralwidget);
    label_3->setObjectName("label_3");
    // The label starts just below the list's bottom edge (35 + 215 = 250), over the Apply button,
    // until showFollowing moves the button down.
    label_3->setGeometry(4, 252, 187, 54);
    label_3->setTextFormat(Qt::PlainText); // file names, never markup
    label_3->setWordWrap(true);
    label_3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_3->setStyleSheet("color:white; font-size:11px;");
    label_3->hide();

    pushButton = new QPushButton(centralwidget);
    pushButton->setObjectName("pushButton");
    pushButton->setGeometry(57, 255, 80, 30);
    pushButton->setText("Apply");
    pushButton->setCursor(Qt::PointingHandCursor);
    pushButton->setStyleSheet("QPushButton{background-color:white; font:bold 12px; color:rgb(90, 90, 90);"
                              " border:none;}"
                              "QPushButton:hover{background-color:rgb(1, 87, 155); color:white;}"
                              "QPushButton:pressed{background-color:rgb(199, 0, 57); color:white;}"
                              "QPushButton:disabled{color:rgb(174, 178, 179);}");

    window->setCentralWidget(centralwidget);
    QMetaObject::connectSlotsByName(window);
}
} // namespace Ui

extension::extension(QWidget *parent, const QString &name)
    : QMainWindow(parent), appName(name), ui(new Ui::extension), m_editor(name)
{
    ui->setupUi(this);
    setFixedSize(195, 290);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    enableWindowDrag(this);
    setWindowModality(Qt::WindowModal);
    const PackageInfo info = PackageInfo::load(appName);
    phpIniPath = info.confPath();
    extensionDir = info.dir();
    show();
    setup();
    // Apply stays disabled until save records a change.
    ui->pushButton->setEnabled(false);
    // A click and the itemChanged it causes both reach save; save ignores repeats, so the name is
    // listed once.
    connect(ui->listView, &QListView::clicked, this, &extension::save);
}

extension::~extension() { delete ui; }

void extension::setup() { setupmodel(m_editor.setup()); }

void extension::setupmodel(const QVector<phpext::Library> &libraries)
{
    // Deleting the old model also drops its itemChanged connection. The new connection is made
    // after the rows are filled, so initial check states are not recorded as changes.
    delete extensionModel;
    extensionModel = new QStandardItemModel(this);
    ui->listView->setModel(extensionModel);
    for (const phpext::Library &lib : libraries) {
        auto *item = new QStandardItem(lib.name);
        item->setEditable(false);
        item->setCheckable(true);
        item->setCheckState(lib.enabled ? Qt::Checked : Qt::Unchecked);
        extensionModel->appendRow(item);
    }
    // The placeholder is only enabled, never checkable, so save and toggled ignore it.
    if (libraries.isEmpty() && m_editor.usable()) {
        // An empty list would not say whether the folder is wrong or empty.
        const QString line = phpext::noLibrariesLine(m_editor.extensionDir());
        auto *item = new QStandardItem(line);
        item->setFlags(Qt::ItemIsEnabled);
        item->setToolTip(line);
        extensionModel->appendRow(item);
    }
    // A box toggled from the keyboard counts like a click.
    connect(extensionModel, &QStandardItemModel::itemChanged, this, &extension::toggled);
}

void extension::toggled(QStandardItem *item)
{
    // The box itself is recorded first. Boxes set by the loop below come back here while
    // m_following is true, so they are recorded but followed no further.
    save(item->index());
    if (m_following || !item->isCheckable())
        return;
    QVector<phpext::Library> boxes;
    for (int row = 0; row < extensionModel->rowCount(); ++row) {
        const QStandardItem *box = extensionModel->item(row);
        if (box->isCheckable())
            boxes.append({box->text(), box->checkState() == Qt::Checked});
    }
    const bool on = item->checkState() == Qt::Checked;
    // Following is computed from the current states of all checkable rows, including this one.
    const QStringList followed = phpext::following(boxes, m_editor.needs(), item->text(), on);
    // The boxes set here come back through itemChanged: recorded, followed no further.
    m_following = true;
    for (const QString &name : followed) {
        // findItems matches the exact text, so only a row with that name is changed.
        for (QStandardItem *box : extensionModel->findItems(name))
            box->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    m_following = false;
    showFollowing(phpext::followingLine(item->text(), on, followed));
}

void extension::showFollowing(const QString &line)
{
    ui->label_3->setText(line);
    ui->label_3->setVisible(!line.isEmpty());
    // The room is added once. Later lines reuse it, and an empty line hides the label while the
    // window keeps its size.
    if (line.isEmpty() || m_lineRoom)
        return;
    // The window grows by the line's room, once: the list keeps its height,
    // so the row just clicked stays where it was, and what the window shows
    // does not move again.
    m_lineRoom = true;
    const int more = ui->label_3->height();
    ui->pushButton->move(ui->pushButton->x(), ui->pushButton->y() + more);
    // With the label's height of 54, the window grows from 290 to 344 and Apply moves from y 255
    // to 309.
    setFixedSize(width(), height() + more);
    // Apply stays on the screen.
    if (const QScreen *screen = this->screen()) {
        // below is how many pixels the frame reaches past the screen's usable bottom; the window
        // moves up by that much, but not past the top.
        const int below = frameGeometry().bottom() - screen->availableGeometry().bottom();
        if (below > 0)
            move(x(), qMax(screen->availableGeometry().top(), y() - below));
    }
}

void extension::save(const QModelIndex &index)
{
    const QStandardItem *item = extensionModel->itemFromIndex(index);
    if (!item || !item->isCheckable())
        return;
    const QString name = item->text();
    const bool checked = item->checkState() == Qt::Checked;
    // A box checked, unchecked, then checked again ends in checkedNames only.
    QStringList &into = checked ? checkedNames : uncheckedNames;
    QStringList &from = checked ? uncheckedNames : checkedNames;
    from.removeAll(name);
    if (!into.contains(name))
        into << name;
    ui->pushButton->setEnabled(true);
}

void extension::on_pushButton_clicked()
{
    // Disabled during the write, so a second click cannot start another save.
    ui->pushButton->setEnabled(false);
    if (!savechkfile(checkedNames, uncheckedNames)) {
        // Nothing was written: the changes stay pending for another Apply.
        ui->pushButton->setEnabled(true);
        const QString line = "Configuration is not saved: " + m_saveError;
        logLine(line);
        QMessageBox::warning(nullptr, "Extension", line);
        return;
    }
    checkedNames.clear();
    uncheckedNames.clear();
    // The change is read before the question box, and emitted only after it has been answered.
    const bool changed = m_editor.changedOnSave();
    const QMessageBox::StandardButton answer =
            QMessageBox::information(nullptr, "Extension", "Configuration is saved, Do you want to close this window",
                                     QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        close();
    // Said once the box is answered: what follows from it (a web server's
    // restart, with its waits) does not run inside the box's event loop.
    if (changed)
        emit extensionsChanged(appName);
}

bool extension::savechkfile(const QStringList &stringchk, const QStringList &stringunchk)
{
    // On failure the editor fills m_saveError, which on_pushButton_clicked then shows and logs.
    return m_editor.save(stringchk, stringunchk, &m_saveError);
}

void extension::on_pushButton_2_clicked() { close(); }
