// The panel in a process of its own, ended by one of its ways out, which
// tells what still stood when the process was about to end:
//     zelvo_endstep ROOT WAY URL [BOX]
// WAY: button, close, tray, countdown, signal or return. The root's settings
// point the vendor hosts somewhere; URL is an address that never answers.
// Before the end the panel holds a transfer to URL over its own network
// manager, one over a manager of the program's owner, and a worker job that
// runs until it is cancelled. The way out is taken once a line comes on
// standard input: the caller sends it when both transfers have reached the
// address, which on a busy machine may take a while. With BOX the way out
// is taken from inside the event loop of a box the panel's own code opens
// and runs:
//     port conflict     a start of the second row that fails on a taken port
//     saved extensions  Apply in the extensions editor of the app "php"
//     restore question  Restore Default Configuration of the first row
//     file dialog       the settings dialog's choice of an editor
// When the process would end, one line:
//     code=C statics=S windows=W boxes=B transfers=T managers=M jobs=J
// W, T and M count the windows (boxes aside), transfers and managers still
// standing, B the boxes still shown, J the jobs whose function has not
// returned; S is 1 when the statics may go.
#include "dialogs/extension.h"
#include "dialogs/zelstart.h"
#include "dialogs/zelstartform.h"
#include "mainwindow/endpolicy.h"
#include "mainwindow/guiglobals.h"
#include "mainwindow/zelvo.h"
#include "mainwindow/zelvoform.h"
#include "stack/globals.h"
#include "stack/job.h"
#include "stack/net/transfer.h"
#include "stack/programend.h"
#include "stack/timing.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
QPointer<Zelvo> g_window;
QList<QPointer<Transfer>> g_transfers;
QList<QPointer<QNetworkAccessManager>> g_managers;
std::atomic<int> g_running{0};

void report(int code, bool statics)
{
    int transfers = 0, managers = 0, windows = 0, boxes = 0;
    for (const QPointer<Transfer> &t : qAsConst(g_transfers))
        transfers += !t.isNull();
    for (const QPointer<QNetworkAccessManager> &m : qAsConst(g_managers))
        managers += !m.isNull();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(w))
            boxes += w->isVisible();
        else
            ++windows;
    }
    std::printf("code=%d statics=%d windows=%d boxes=%d transfers=%d managers=%d jobs=%d\n", code, statics ? 1 : 0,
                windows, boxes, transfers, managers, g_running.load());
    std::fflush(stdout);
    ::_exit(0);
}

void takeWayOut(Zelvo *w, const QString &way)
{
    if (way == "button" || way == "countdown")
        w->findChild<QPushButton *>("pushButton_3")->click();
    else if (way == "close")
        w->close();
    else if (way == "tray") {
        for (QAction *a : w->findChildren<QAction *>())
            if (a->text() == "&Quit")
                a->trigger();
    } else if (way == "signal")
        w->quitOnSignal();
    else
        QCoreApplication::exit(0);
}

void openBox(Zelvo *w, const QString &box)
{
    if (box == "port conflict") {
        mainUi->appStartButtons.at(1)->click();
    } else if (box == "saved extensions") {
        w->PhpExtension("php");
        extension *e = w->findChild<extension *>();
        e->extensionModel->item(0)->setCheckState(Qt::Checked);
        e->ui->pushButton->click();
    } else if (box == "restore question") {
        w->restoreDefaultConfiguration(0);
    } else if (box == "file dialog") {
        w->on_pushButton_21_clicked();
        w->findChild<zelstart *>()->ui->pushButton_4->click();
    }
}

void hold(QNetworkAccessManager *manager, QObject *owner, const QString &url)
{
    g_managers << manager;
    TransferRequest req;
    req.url = QUrl(url);
    auto *t = new Transfer(manager, req, owner);
    g_transfers << t;
    t->start();
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 4 && argc != 5)
        return 2;
    endpolicy::setUp();
    const QString way = QString::fromLocal8Bit(argv[2]);
    const QString url = QString::fromLocal8Bit(argv[3]);
    const QString box = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString();
    QDir::setCurrent(QString::fromLocal8Bit(argv[1]));
    setRootPath(QDir::currentPath());
    Timing t = timing();
    t.quitTickMs = 20;
    t.quitAfterMs = 200;
    t.waitTicks = 2;
    t.tickMs = 20;
    setTestTiming(t);
    programend::setTerminator(report);

    g_window = new Zelvo;
    Zelvo *w = g_window;
    w->show();
    hold(w->findChild<QNetworkAccessManager *>(), w, url);
    QObject *owner = programend::owner();
    hold(transfer::newManager(owner), owner, url);
    auto *job = new Job(w);
    ++g_running;
    job->start([](const Job::Context &c) {
        while (!c.cancelled())
            QThread::msleep(1);
        QThread::msleep(50); // what a job does on its way out
        --g_running;
    });

    auto *go = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, w);
    QObject::connect(go, &QSocketNotifier::activated, w, [w, way, box, go] {
        go->setEnabled(false);
        if (box.isEmpty()) {
            takeWayOut(w, way);
            return;
        }
        // Looked for from inside the box's own event loop.
        auto *poll = new QTimer(w);
        QObject::connect(poll, &QTimer::timeout, w, [w, way, poll] {
            if (qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                poll->stop();
                takeWayOut(w, way);
            }
        });
        poll->start(20);
        openBox(w, box);
    });
    const int code = app.exec();
    // As main does once the loop has returned.
    delete g_window.data();
    report(programend::afterEventLoop(code), true);
}
