/*
 * Runs the settings dialog: the constructor builds the form, loads the stored options into it,
 * calls listServices and then check, and wires every option box, both path fields and each
 * autostart box to buttonchange, so that any user edit enables Apply. Four int flags record which
 * of the start-up, services, Python and FTP boxes the user clicked. Apply acts only on those,
 * resets them and then saves every option through startoptions::save. check reloads the settings
 * and shows each warning icon whose startoptions warning text is non-empty. Closing through the
 * close button while Apply is still enabled asks before the window goes.
 */
#include "dialogs/zelstart.h"

#include "platform/platform.h"
#include "platform/services.h"
#include "stack/bytefile.h"
#include "stack/registry.h"
#include "stack/control/openers.h"
#include "stack/control/runstate.h"
#include "stack/control/startoptions.h"
#include "stack/log.h"
#include "widgets/windowdrag.h"
#include "widgets/windowsize.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QTimer>

zelstart::zelstart(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::zelstart), processListing([] { return runstate::getprocess(); })
{
    ui->setupUi(this);
    // Passing true defers focus to the close button until the event loop runs, after the window is
    // shown.
    applyTabOrder(true);
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint);
    windowsize(359, 565, this);
    enableWindowDrag(this);
    for (QLabel *icon : {ui->label, ui->label_2, ui->label_4, ui->label_3})
        icon->hide();
    // Runs before loadSettings, which reads the stored values under ui->autostartNames.
    ensureAutostartKeys();
    loadSettings();
    // Nothing has changed yet: Apply starts disabled, which on_pushButton_3_clicked reads as "all
    // saved".
    setApplyEnabled(false);
    listServices();
    machineName = ".";

    servicesChanged = 0;
    ftpChanged = 0;
    connect(ui->checkBox_2, &QCheckBox::clicked, this, &zelstart::check2statechange);
    connect(ui->checkBox_6, &QCheckBox::clicked, this, &zelstart::check6statechange);
    startupChanged = 0;
    pythonChanged = 0;
    // listServices ran above, so installedServices is set before check hands it to the warnings.
    check();
    // clicked is connected, not toggled: setChecked in loadSettings and in Apply's rollback emits
    // no clicked, so only a user's click sets a flag or enables Apply.
    connect(ui->checkBox, &QCheckBox::clicked, this, &zelstart::checkstatechange);
    connect(ui->checkBox_4, &QCheckBox::clicked, this, &zelstart::check4statechange);

    for (QCheckBox *b :
         {ui->checkBox, ui->checkBox_2, ui->checkBox_4, ui->checkBox_5, ui->checkBox_6, ui->checkBox_7, ui->checkBox_8})
        connect(b, &QCheckBox::clicked, this, &zelstart::buttonchange);
    connect(ui->lineEdit, &QLineEdit::textChanged, this, &zelstart::buttonchange);
    connect(ui->lineEdit_2, &QLineEdit::textChanged, this, &zelstart::buttonchange);
    for (QCheckBox *b : qAsConst(ui->autostartBoxes))
        connect(b, &QCheckBox::clicked, this, &zelstart::buttonchange);
}

zelstart::~zelstart() { delete ui; }

void zelstart::applyTabOrder(bool focusClose)
{
    // Giving ui->pushButton_3 as context drops the deferred call if the button is gone before the
    // event loop runs.
    if (focusClose)
        QTimer::singleShot(0, ui->pushButton_3, [b = ui->pushButton_3] { b->setFocus(); });
    const QList<QWidget *> chain = {ui->pushButton_3, ui->lineEdit,   ui->pushButton_4, ui->lineEdit_2,
                                    ui->pushButton_5, ui->checkBox,   ui->checkBox_4,   ui->checkBox_5,
                                    ui->checkBox_6,   ui->checkBox_7, ui->checkBox_8};
    // Links each widget to the next; for example chain[0] (close) passes focus to chain[1] (the
    // editor path).
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
    const QList<QCheckBox *> &boxes = ui->autostartBoxes;
    for (int i = 1; i < boxes.size(); ++i)
        setTabOrder(boxes[i - 1], boxes[i]);
    if (!boxes.isEmpty()) {
        // loading hides Apply, so the autostart boxes then pass focus straight to SCM.
        if (ui->pushButton->isVisible())
            setTabOrder(boxes.last(), ui->pushButton);
        else
            setTabOrder(boxes.last(), ui->pushButton_2);
    }
    // The chain closes back on the close button, so Tab cycles through the window.
    if (ui->pushButton->isVisible())
        setTabOrder(ui->pushButton, ui->pushButton_2);
    setTabOrder(ui->pushButton_2, ui->pushButton_3);
}

void zelstart::ensureAutostartKeys() { startoptions::ensureAutostartKeys(ui->autostartNames); }

// The icon is never hidden here; Apply hides each one once its box has been acted on.
void zelstart::showWarning(QLabel *icon, const QString &text)
{
    icon->setToolTip(text);
    icon->show();
}

void zelstart::loadSettings()
{
    const startoptions::Values v = startoptions::load(ui->autostartNames);
    ui->checkBox->setChecked(v.startup);
    // The service boxes need the administrator; the test is asked for each.
    const auto needsAdministrator = [this](QCheckBox *box, QLabel *icon) {
        // The box keeps its stored check state even when disabled, so save writes it back
        // unchanged.
        if (!platform::isAdministrator()) {
            box->setEnabled(false);
            showWarning(icon, startoptions::kNoAdmin);
        }
    };
    needsAdministrator(ui->checkBox_2, ui->label_2);
    ui->checkBox_2->setChecked(v.services);
    ui->checkBox_4->setChecked(v.python);
    // A missing Python overrides the stored value: the box is forced off and locked.
    if (!check_apps("python")) {
        ui->checkBox_4->setChecked(false);
        ui->checkBox_4->setEnabled(false);
        showWarning(ui->label_3, startoptions::kNoPython);
    }
    ui->checkBox_5->setChecked(v.update);
    needsAdministrator(ui->checkBox_6, ui->label_4);
    ui->checkBox_6->setChecked(v.ftp);
    ui->checkBox_7->setChecked(v.editor);
    ui->checkBox_8->setChecked(v.close);
    // QList::value gives false past the end, so a stored list shorter than the boxes leaves the
    // rest unchecked.
    for (int i = 0; i < ui->autostartBoxes.size(); ++i)
        ui->autostartBoxes[i]->setChecked(v.autostart.value(i));
    // Loading is no change of the user's: the fields' signals stay quiet.
    const QSignalBlocker editor(ui->lineEdit);
    const QSignalBlocker browser(ui->lineEdit_2);
    ui->lineEdit->setText(v.editorPath);
    ui->lineEdit_2->setText(v.browserPath);
}

// The warning functions get each box's current state, so check can run again after the user
// changed boxes.
void zelstart::check()
{
    loadSettings();
    startoptions::Machine m;
    m.autostartEntry = startoptions::autostartEntryExists();
    m.services = installedServices;
    bytefile::read(startoptions::webserverTemplatePath(), &m.webserverTemplate);
    const struct
    {
        QCheckBox *box;
        QLabel *icon;
        // Each warning function takes the box's checked state and the machine facts and returns ""
        // when there is nothing to warn about.
        QString (*warning)(bool, const startoptions::Machine &);
    } rows[] = {{ui->checkBox, ui->label, startoptions::startupWarning},
                {ui->checkBox_2, ui->label_2, startoptions::servicesWarning},
                {ui->checkBox_4, ui->label_3, startoptions::pythonWarning},
                {ui->checkBox_6, ui->label_4, startoptions::ftpWarning}};
    for (const auto &r : rows) {
        const QString text = r.warning(r.box->isChecked(), m);
        if (!text.isEmpty())
            showWarning(r.icon, text);
    }
}

void zelstart::setApplyEnabled(bool enabled)
{
    // The look and the enabled state change together, as the disabled style sheet alone shows the
    // greyed button.
    ui->pushButton->setStyleSheet(Ui::zelstart::applyLook(enabled));
    ui->pushButton->setEnabled(enabled);
}

void zelstart::buttonchange()
{
    setApplyEnabled(true);
    // The focus stays where the user works: typing a path goes on after its first character.
    applyTabOrder(false);
}

// A flag stays 1 however often the box is clicked: checking and then unchecking start-up still
// makes Apply call removeAutostartEntry.
void zelstart::check2statechange() { servicesChanged = 1; }
void zelstart::check6statechange() { ftpChanged = 1; }
void zelstart::checkstatechange() { startupChanged = 1; }
void zelstart::check4statechange() { pythonChanged = 1; }

void zelstart::on_pushButton_clicked()
{
    const struct
    {
        QLineEdit *field;
        const char *message;
    } programs[] = {{ui->lineEdit, "The specified path for Editor is wrong, please select again."},
                    {ui->lineEdit_2, "The specified path for Browser is wrong, please select again."}};
    // A non-empty path that fails fileValid stops Apply before any change; the flags stay set for
    // the next try. An empty path passes.
    for (const auto &p : programs) {
        if (!p.field->text().isEmpty() && !fileValid(p.field->text())) {
            QMessageBox box(this);
            box.setText(p.message);
            box.setStandardButtons(QMessageBox::Ok);
            box.exec();
            return;
        }
    }

    if (startupChanged == 1) {
        if (ui->checkBox->isChecked())
            startoptions::createAutostartEntry();
        else
            startoptions::removeAutostartEntry();
        ui->label->hide();
    }
    // A refused or failed services change puts its box back, so the mode is saved unchanged.
    const auto serviceChange = [this](QCheckBox *box, QLabel *icon, auto step, QMessageBox::Icon kind) {
        const bool install = box->isChecked();
        // The step decides from the requested state, the running processes, administrator rights
        // and whether systemd is reachable. A non-empty refusal means run is never called.
        const startoptions::ServiceStep s =
                step(install, processListing(), platform::isAdministrator(), platform::systemdReachable());
        QString note;
        const QString problem = s.refusal.isEmpty() ? startoptions::run(s, &note) : s.refusal;
        if (!note.isEmpty())
            logLine(note);
        if (!problem.isEmpty()) {
            QMessageBox warning(kind, "Warning", problem, QMessageBox::Ok, this);
            warning.exec();
            // setChecked emits no clicked, so this rollback neither sets a flag nor enables Apply.
            box->setChecked(!install);
        }
        icon->hide();
    };
    // Services run before Python and FTP; a services failure does not stop the later steps.
    if (servicesChanged == 1)
        serviceChange(ui->checkBox_2, ui->label_2, startoptions::servicesStep, QMessageBox::Warning);
    if (pythonChanged == 1) {
        startoptions::applyPython(ui->checkBox_4->isChecked());
        ui->label_3->hide();
    }
    if (ftpChanged == 1)
        serviceChange(ui->checkBox_6, ui->label_4, startoptions::ftpStep, QMessageBox::Information);

    // Reset before saving, so after a failed save the next Apply only saves again and does not
    // repeat the service steps.
    startupChanged = pythonChanged = servicesChanged = ftpChanged = 0;
    ui->pushButton->setEnabled(false);
    const QString failure = save();
    if (!failure.isEmpty()) {
        // The options are still unsaved: Apply stays, and so does the close question.
        setApplyEnabled(true);
        QMessageBox box(QMessageBox::Warning, "Settings", "Configuration could not be saved: " + failure,
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    const QMessageBox::StandardButton answer =
            QMessageBox::information(this, "Settings", "Configuration is saved, Do you want to close config window",
                                     QMessageBox::Yes | QMessageBox::No);
    // Apply was disabled above and the save succeeded, so the close slot closes without asking.
    if (answer == QMessageBox::Yes)
        on_pushButton_3_clicked();
    setApplyEnabled(false);
}

void zelstart::saveSettings() { save(); }

// Collects every field, not only the changed ones; the autostart values follow the order of
// ui->autostartNames, as loadSettings reads them.
QString zelstart::save()
{
    startoptions::Values v;
    v.startup = ui->checkBox->isChecked();
    v.services = ui->checkBox_2->isChecked();
    v.python = ui->checkBox_4->isChecked();
    v.update = ui->checkBox_5->isChecked();
    v.ftp = ui->checkBox_6->isChecked();
    v.editor = ui->checkBox_7->isChecked();
    v.close = ui->checkBox_8->isChecked();
    v.editorPath = ui->lineEdit->text();
    v.browserPath = ui->lineEdit_2->text();
    for (QCheckBox *b : qAsConst(ui->autostartBoxes))
        v.autostart << b->isChecked();
    return startoptions::save(v, ui->autostartNames);
}

void zelstart::on_pushButton_3_clicked()
{
    // An enabled Apply means edits not yet saved.
    if (ui->pushButton->isEnabled()) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
                this, "Warning", "Settings not saved. Do you want to quit?", QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    close();
}

void zelstart::on_pushButton_2_clicked() { platform::openServicesConsole(); }

void zelstart::loading()
{
    // Hiding Apply also takes it out of the tab chain the next time applyTabOrder runs.
    ui->pushButton->hide();
    auto *spinner = new QLabel(this);
    spinner->setObjectName("label");
    spinner->setGeometry(10, 230, 75, 23);
    // The movie is parented to the spinner label and goes with it.
    auto *movie = new QMovie(":/icons/images/loader.gif", QByteArray(), spinner);
    spinner->setMovie(movie);
    movie->start();
    spinner->show();
}

bool zelstart::fileValid(const QString &path)
{
    // A bare program name is good where the openers would start it: found on PATH.
    return QFileInfo::exists(path) || openers::program(path) == path;
}

void zelstart::browse(QLineEdit *field)
{
    // Programs here seldom end in ".exe", so every file is offered as well.
    const QString file = QFileDialog::getOpenFileName(this, "Select Application", QString(),
                                                      "Executable Files (*.exe);;All Files (*)");
    // A cancelled dialog returns an empty name and leaves the field alone. A chosen file goes
    // through setText, whose textChanged enables Apply.
    if (!file.isEmpty())
        field->setText(file);
}

void zelstart::on_pushButton_4_clicked() { browse(ui->lineEdit); }
void zelstart::on_pushButton_5_clicked() { browse(ui->lineEdit_2); }

// Every close is accepted; the unsaved-settings question is asked only by the close button's slot.
void zelstart::closeEvent(QCloseEvent *event) { event->accept(); }
