#pragma once
// The first-run installer window: lists the default packages and the
// auto-installer, and shows the run (stack/packages/firstrun.h) that fetches
// and unpacks them: a spinner and an outcome icon per row, one progress bar,
// and the boxes that ask what to do after a failed transfer.
#include <QEventLoop>
#include <QMainWindow>

class QCloseEvent;
class QTimer;
namespace Ui {
class InstallApp;
}
namespace firstrun {
class Installer;
}

class InstallApp : public QMainWindow
{
    Q_OBJECT
public:
    // Waits (events running) until the catalogue file exists or the wait
    // runs out, then builds the rows and asks for the update information.
    explicit InstallApp(QWidget *parent = nullptr);
    ~InstallApp() override;

    firstrun::Installer *run() const { return m_run; }
    // The installer window that is open and not yet closed, if any: two runs
    // at once would write the same archives.
    static InstallApp *openWindow();
    Ui::InstallApp *form() const { return ui; }

public slots:
    void installButtonHandle();
    void isFileLoaded();
    void closeEvent(QCloseEvent *event) override;

private:
    void waitForAppsJson();
    void wire();
    void labelRows();
    void showOutcome(int row, bool ok);
    void askAfterFailure(const QString &title);

    Ui::InstallApp *ui = nullptr;
    firstrun::Installer *m_run = nullptr;
    QEventLoop waitLoop;
    QTimer *waitTimer = nullptr;
    int waitTicks = 0;
    bool m_disposing = false;
};
