#pragma once
// The settings dialog: the start-up options, the editor and browser programs,
// services mode, the FTP service, the Python include and one autostart switch
// per service app. It also carries the service operations (start, stop and
// list services by name); code that only needs those makes a hidden one,
// which still loads everything the dialog shows.
#include "dialogs/zelstartform.h"
#include "stack/control/servicecontrol.h"

#include <QMainWindow>

#include <functional>

class zelstart : public QMainWindow, public ServiceControl
{
    Q_OBJECT
public:
    explicit zelstart(QWidget *parent = nullptr);
    ~zelstart() override;

    // Set by the user's clicks since construction or the last Apply.
    int startupChanged = 0;
    int pythonChanged = 0;
    int servicesChanged = 0;
    int ftpChanged = 0;

    Ui::zelstart *ui = nullptr;
    // The running executables, one a line, that the services and FTP steps
    // test. Tests replace it, as the machine's own list is shared with others.
    std::function<QString()> processListing;

public slots:
    void on_pushButton_2_clicked(); // SCM
    void check2statechange();
    void check6statechange();
    void checkstatechange();
    void check4statechange();
    void on_pushButton_clicked(); // Apply
    void check();
    void loading();
    void buttonchange();
    void on_pushButton_3_clicked(); // close
    bool fileValid(const QString &path);
    void on_pushButton_4_clicked(); // browse for the editor
    void on_pushButton_5_clicked(); // browse for the browser
    void saveSettings();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // focusClose: also give the close button the focus once the event loop runs.
    void applyTabOrder(bool focusClose);
    void ensureAutostartKeys();
    void loadSettings();
    void showWarning(class QLabel *icon, const QString &text);
    void browse(class QLineEdit *field);
    void setApplyEnabled(bool enabled);
    // saveSettings with its outcome: "" when saved, else why not.
    QString save();
};
