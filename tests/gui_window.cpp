// The main window as a window, driven by its widgets and tray actions: the
// quit box and its countdown, minimise / hide / restore, dragging and the snap
// to the corner, the options button and the focus chain, the update button,
// the windows it opens, and a link button handing its address to the browser.
#include "appmanager/zelvoupdater.h"
#include "mainwindow/endpolicy.h"
#include "mainwindow/placement.h"
#include "dialogs/extension.h"
#include "dialogs/zelstart.h"
#include "mainwindow/zelvo.h"
#include "mainwindow/zelvoform.h"
#include "stack/globals.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/gui/boxanswerer.h"
#include "support/gui/rows.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"

#include <QAction>
#include <QApplication>
#include <QStandardItemModel>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// A root with a web server, a database server and two PHP versions (so one
// version list), the vendor answering the update check with "up to date".
struct Panel
{
    Fixture fx;
    VendorServer vendor;
    std::unique_ptr<Zelvo> w;
    int quits = 0;

    Panel()
    {
        for (const char *key : {"VendorMirrorUrl", "VendorImagesUrl", "AutoInstallerUrl"})
            fx.ini(key, VendorServer::unusedAddress());
        fx.ini("VendorApiUrl", vendor.baseUrl());
        fx.ini("VendorSiteUrl", "https://site.example");
        vendor.route("/update-binary.php", 200, "Your ZELVO is upto date");
        fx.registry(
                registryOf({AppRecord("1").name("apache").fullname("Apache HTTP").type("service").group("webserver"),
                            AppRecord("2").name("mysql").fullname("MySQL Server").type("service").group("database"),
                            AppRecord("3").name("php82").fullname("PHP 8.2").type("app").group("php"),
                            AppRecord("4").name("php74").fullname("PHP 7.4").type("app").group("php").def("0")}));
        auto entry = [](const QString &aid, const QString &version) {
            return QJsonObject{{"aid", aid}, {"version", version}, {"type", "app"}, {"group_type", "php"}};
        };
        fx.catalogue(QJsonObject{{"3", entry("3", "8.2")}, {"4", entry("4", "7.4")}});
        fx.package("apache", QJsonObject{{"conf_name", QJsonArray{"httpd.conf"}},
                                         {"conf", QJsonArray{"apache/conf/httpd.conf"}}});
        w = std::make_unique<Zelvo>();
        w->setQuitHook([this] { ++quits; });
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    ~Panel()
    {
        w.reset();
        appNames.clear();
        appProcessMap.clear();
        appSoftnameMap.clear();
        upToDate = updateAvailable = false;
    }
    Ui::Zelvo &ui() { return *w->ui; }
    QAction *action(const QString &text)
    {
        for (QAction *a : w->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // "M" / "R" when Minimise / Restore is enabled, "-" when not.
    QString minimizeRestore() const
    {
        auto *self = const_cast<Panel *>(this);
        return QString(self->action("Mi&nimize")->isEnabled() ? "M" : "-") +
               (self->action("&Restore")->isEnabled() ? "R" : "-");
    }
    QString groupActions()
    {
        QString s;
        for (const char *t : {"&Start all apps", "&Stop all apps", "&Restart all apps"})
            s += action(t)->isEnabled() ? "S" : "-";
        return s;
    }
    // Runs a quit request the way a click does; the box's own loop runs inside it.
    void requestQuit(const QString &via)
    {
        QTimer::singleShot(0, w.get(), [this, via] {
            if (via == "button")
                ui().pushButton_3->click();
            else if (via == "tray")
                action("&Quit")->trigger();
            else
                w->close();
        });
    }
    template<typename T> QList<T *> openWindows() const
    {
        QList<T *> out;
        for (T *t : w->findChildren<T *>())
            if (t->isVisible())
                out << t;
        return out;
    }
};

// The style-sheet warnings Qt prints while it lives (a colour it cannot read,
// say); every message still reaches the handler before it.
struct StyleWarnings
{
    static QStringList &caught()
    {
        static QStringList list;
        return list;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    StyleWarnings()
    {
        caught().clear();
        previous() = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.startsWith("QCss"))
                caught() << text;
            if (previous())
                previous()(type, context, text);
        });
    }
    ~StyleWarnings() { qInstallMessageHandler(previous()); }
};

void sendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, const QPoint &local, const QPoint &global)
{
    QMouseEvent e(type, local, global, button, type == QEvent::MouseMove ? Qt::LeftButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace

class GuiWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_timing.waits(2, 20).quitCountdown(40, 420);
        endpolicy::setUp(); // as the program's entry does
    }

    void quitRequest_data()
    {
        QTest::addColumn<QString>("close");
        QTest::addColumn<QString>("via");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("box");
        QTest::addColumn<int>("quits");
        // clang-format off
        QTest::newRow("Close=true, button") << "true" << "button" << int(QMessageBox::NoButton) << false << 1;
        QTest::newRow("Close=true, tray") << "true" << "tray" << int(QMessageBox::NoButton) << false << 1;
        QTest::newRow("Close=True asks, Yes") << "True" << "button" << int(QMessageBox::Yes) << true << 1;
        QTest::newRow("no key, Yes") << "" << "tray" << int(QMessageBox::Yes) << true << 1;
        QTest::newRow("close event, No") << "false" << "close" << int(QMessageBox::No) << true << 0;
        QTest::newRow("button, No") << "" << "button" << int(QMessageBox::No) << true << 0;
        // clang-format on
    }
    void quitRequest()
    {
        QFETCH(QString, close);
        QFETCH(QString, via);
        QFETCH(int, answer);
        QFETCH(bool, box);
        QFETCH(int, quits);
        Panel p;
        if (!close.isEmpty())
            p.fx.ini("Close", close);
        BoxAnswerer answerer{QMessageBox::StandardButton(answer)};
        p.requestQuit(via);
        QTRY_COMPARE(p.quits, quits);
        QTRY_COMPARE(BoxAnswerer::openBoxes(), 0);
        QTest::qWait(50);
        QCOMPARE(answerer.boxes(), box ? 1 : 0);
        QCOMPARE(p.quits, quits);
        QVERIFY(p.w->isVisible()); // the close event itself never closes the window
    }

    // Unanswered, the box counts down from 10 to 0, one number a second, and
    // quits by itself at 10.5 s (here seconds of 40 ms). A late tick may skip a
    // number, never repeat one or count up.
    void countdownTextAndQuitByItself()
    {
        Panel p;
        BoxAnswerer answerer(QMessageBox::NoButton);
        QString look;
        answerer.setOnBox([&](QMessageBox *box) {
            if (look.isEmpty())
                look = QString("%1 %2").arg(box->icon()).arg(box->defaultButton() == box->button(QMessageBox::No));
            if (p.quits == 1) // the hook returned: the box is still open
                box->button(QMessageBox::No)->click();
        });
        p.requestQuit("button");
        QTRY_VERIFY_WITH_TIMEOUT(p.quits == 1 && BoxAnswerer::openBoxes() == 0, 60000);
        const QRegularExpression sentence(
                "^\\|Are you sure you want to quit ZELVO \\?\nZELVO will close after (\\d+) seconds\\.$");
        QList<int> numbers;
        for (const QString &text : answerer.seen()) {
            const QRegularExpressionMatch m = sentence.match(text); // a box without a title
            QVERIFY2(m.hasMatch(), qPrintable(text));
            numbers << m.captured(1).toInt();
        }
        QVERIFY(numbers.size() >= 2);
        QCOMPARE(numbers.first(), 10);
        QCOMPARE(numbers.last(), 0); // the box shows 0 when it quits
        for (int i = 1; i < numbers.size(); ++i)
            QVERIFY2(numbers[i] < numbers[i - 1], qPrintable(answerer.seen().join(" / ")));
        QCOMPARE(look, QString("%1 1").arg(QMessageBox::Critical));
        QTest::qWait(50);
        QCOMPARE(p.quits, 1); // the late No quits nothing more
    }

    // A second request while the box counts down brings up the same box; after
    // No no countdown is left that could quit later.
    void noAfterOverlappingRequestsLeavesNoCountdown()
    {
        Panel p;
        BoxAnswerer answerer(QMessageBox::NoButton);
        int polls = 0;
        answerer.setOnBox([&](QMessageBox *box) {
            if (++polls == 1) {
                p.requestQuit("tray");
                p.requestQuit("close");
                p.requestQuit("button");
            } else if (polls == 3) {
                box->button(QMessageBox::No)->click();
            }
        });
        p.requestQuit("button");
        QTRY_VERIFY(polls >= 3 && BoxAnswerer::openBoxes() == 0);
        QCOMPARE(answerer.boxes(), 1);
        QCOMPARE(answerer.mostOpen(), 1);
        QTest::qWait(timing().quitAfterMs + 100); // past the end of the countdown
        QCOMPARE(p.quits, 0);
        QCOMPARE(answerer.boxes(), 1);
        QVERIFY(p.w->isVisible());
    }

    void trayActionsAfterMinimiseHideRestore()
    {
        Panel p;
        QTRY_COMPARE(p.minimizeRestore(), QString("M-")); // set by the main timer

        p.ui().pushButton_2->click(); // minimises 100 ms later
        QCOMPARE(p.minimizeRestore(), QString("-R"));
        QTRY_VERIFY(p.w->isMinimized());
        p.action("&Restore")->trigger();
        QVERIFY(!p.w->isMinimized());
        QCOMPARE(p.minimizeRestore(), QString("M-"));

        p.action("Mi&nimize")->trigger();
        QVERIFY(p.w->isMinimized());
        QCOMPARE(p.minimizeRestore(), QString("-R"));
        p.action("&Restore")->trigger();
        QVERIFY(!p.w->isMinimized());

        // Minimised from outside (the taskbar): the actions follow, the window stays minimised.
        p.w->setWindowState(Qt::WindowMinimized);
        QCOMPARE(p.minimizeRestore(), QString("-R"));
        QTest::qWait(150);
        QVERIFY(p.w->isMinimized());
        p.action("&Restore")->trigger();
        QVERIFY(!p.w->isMinimized());

        // Without a system tray hiding would strand the window: it minimises instead.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        p.ui().min_to_tray->click();
        QVERIFY(p.w->isMinimized());
        QVERIFY(!p.w->isHidden());
        QCOMPARE(p.minimizeRestore(), QString("-R"));
        p.action("&Restore")->trigger();
        QCOMPARE(p.minimizeRestore(), QString("M-"));

        // With one, only the tray icon is left; its double click brings the
        // window back and leaves the two actions as they are.
        p.w->setTrayProbe([] { return true; });
        p.ui().min_to_tray->click();
        QVERIFY(p.w->isHidden());
        QCOMPARE(p.minimizeRestore(), QString("-R"));
        QSystemTrayIcon *tray = p.w->findChild<QSystemTrayIcon *>();
        QVERIFY(tray);
        emit tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(p.w->isHidden());
        emit tray->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(p.w->isVisible());
        QVERIFY(!p.w->isMinimized());
        QCOMPARE(p.minimizeRestore(), QString("-R"));
    }

    // With the panel in the tray, the last window on screen is another one:
    // closing it ends nothing, the event loop runs on until the panel quits.
    void closingAnotherWindowEndsNothing_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("applications manager") << true;
        QTest::newRow("a plain window") << false;
    }
    void closingAnotherWindowEndsNothing()
    {
        QFETCH(bool, manager);
        Panel p;
        p.w->setTrayProbe([] { return true; });
        p.ui().min_to_tray->click();
        QVERIFY(p.w->isHidden());
        QPointer<QWidget> other;
        if (manager)
            other = new zelvoUpdater(nullptr, QString(), QString());
        else
            other = new QWidget;
        other->setAttribute(Qt::WA_DeleteOnClose);
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other));
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        QTimer::singleShot(0, other, [other] { other->close(); });
        // Ends the loop once the window is gone, unless the close ended it first.
        QTimer ender;
        connect(&ender, &QTimer::timeout, [&] {
            if (!other)
                QCoreApplication::exit(7);
        });
        ender.start(50);
        QCOMPARE(QApplication::exec(), 7);
        QCOMPARE(lastClosed.count(), 1); // the close was the last window's
        QCOMPARE(p.quits, 0);
        QVERIFY(p.w->isHidden());
    }

    // Showing or hiding sets the group actions until the next tick sets them from the running state.
    void visibilitySetsTheGroupActions()
    {
        Panel p;
        QTRY_COMPARE(p.groupActions(), QString("S--"));
        p.w->hide();
        QCOMPARE(p.groupActions(), QString("-SS"));
        p.w->show();
        QCOMPARE(p.groupActions(), QString("S--"));
    }

    void dragAndSnapBackToTheCorner()
    {
        Panel p;
        Zelvo *w = p.w.get();
        w->move(100, 50);
        sendMouse(w, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(30, 20), QPoint(130, 70));
        sendMouse(w, QEvent::MouseMove, Qt::NoButton, QPoint(70, 45), QPoint(170, 95));
        QCOMPARE(w->pos(), QPoint(140, 75));

        sendMouse(w, QEvent::MouseButtonDblClick, Qt::RightButton, QPoint(30, 20), QPoint(170, 95));
        QCOMPARE(w->pos(), QPoint(140, 75));
        sendMouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(30, 20), QPoint(170, 95));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(w->pos(), bottomRightPosition(area));
        QCOMPARE(w->pos(), QPoint(area.width() - 315, area.height() - 500));
    }

    // The product name and the maker line sit in the drag area: a press on
    // them drags the window like one on the panel around them.
    void dragFromTheTitleLabels()
    {
        Panel p;
        Zelvo *w = p.w.get();
        for (QLabel *label : {p.ui().label_5, p.ui().label_6}) {
            w->move(100, 50);
            const QPoint at(5, 5);
            const QPoint global = w->pos() + label->mapTo(w, at);
            sendMouse(label, QEvent::MouseButtonPress, Qt::LeftButton, at, global);
            sendMouse(label, QEvent::MouseMove, Qt::NoButton, at + QPoint(40, 25), global + QPoint(40, 25));
            QCOMPARE(w->pos(), QPoint(140, 75));
        }
    }

    // The windows opened over the panel have no title bar either: each is
    // dragged by a press on itself.
    void openedWindowsDragLikeThePanel_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("About") << "About";
        QTest::newRow("credits") << "Credits";
        QTest::newRow("settings") << "zelstart";
        QTest::newRow("extensions") << "extension";
    }
    void openedWindowsDragLikeThePanel()
    {
        QFETCH(QString, window);
        Panel p;
        if (window == "About")
            p.ui().optionsAboutButton->click();
        else if (window == "Credits")
            p.ui().optionsCreditsButton->click();
        else if (window == "zelstart")
            p.ui().optionsSettingsButton->click();
        else
            p.w->PhpExtension("php82");
        QMainWindow *opened = nullptr;
        for (QMainWindow *m : p.openWindows<QMainWindow>())
            if (m->objectName() == window || m->metaObject()->className() == window)
                opened = m;
        QVERIFY(opened);
        const QPoint panelAt = p.w->pos();
        opened->move(100, 50);
        sendMouse(opened, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(30, 20), QPoint(130, 70));
        sendMouse(opened, QEvent::MouseMove, Qt::NoButton, QPoint(70, 45), QPoint(170, 95));
        QCOMPARE(opened->pos(), QPoint(140, 75));
        QCOMPARE(p.w->pos(), panelAt); // the panel stays where it was
    }

    void optionsButtonAndFocusChain()
    {
        Panel p;
        Ui::Zelvo &ui = p.ui();
        QCOMPARE(ui.versionGroupCount, 1);
        auto shows = [](QWidget *w) { return w->isVisibleTo(w->window()); };

        // The app list: focus on the logo.
        p.w->sequenceFocus();
        QTRY_COMPARE(p.w->focusWidget(), ui.pushButton);
        QCOMPARE(ui.pushButton_69->nextInFocusChain(), ui.pushButton_70);
        QAbstractButton *settings = rowButton(ui, "appSettingsButtons", 0);
        QWidget *panel = rowWidget(ui, "appSettingsPanels", 0);
        QCOMPARE(ui.pushButton_70->nextInFocusChain(), settings);

        // An open settings panel takes the focus to its button, then through its tools.
        settings->click();
        QVERIFY(shows(panel));
        QTRY_COMPARE(p.w->focusWidget(), settings);
        QCOMPARE(settings->nextInFocusChain(), rowButton(ui, "appConfigButtons", 0));
        QCOMPARE(rowButton(ui, "appRestoreButtons", 0)->nextInFocusChain(), rowButton(ui, "appLogButtons", 0));
        settings->click();
        QVERIFY(!shows(panel));

        // Options menu: the chain runs from the button through every entry.
        ui.pushButton_18->click();
        QVERIFY(shows(ui.scrollArea_3));
        QVERIFY(!shows(ui.scrollArea));
        QTRY_COMPARE(p.w->focusWidget(), ui.pushButton_18);
        QCOMPARE(ui.optionsInstallButton->nextInFocusChain(), ui.changeVersionButtons.at(0));
        QCOMPARE(ui.changeVersionButtons.at(0)->nextInFocusChain(), ui.optionsSettingsButton);
        QCOMPARE(ui.optionsCreditsButton->nextInFocusChain(), ui.optionsTestimonialButton);

        ui.pushButton_18->click();
        QVERIFY(shows(ui.scrollArea));
        QVERIFY(!shows(ui.scrollArea_3));
        ui.pushButton_18->click();
        QVERIFY(shows(ui.scrollArea_3));

        // A version list: focus on the install button; its last row leads to Go Back.
        ui.changeVersionButtons.at(0)->click();
        QVERIFY(shows(ui.versionScrollAreas.at(0)));
        QTRY_COMPARE(p.w->focusWidget(), ui.pushButton_70);
        QCOMPARE(ui.versionButtons.at(0).last()->nextInFocusChain(), ui.goBackButtons.at(0));
        QCOMPARE(ui.min_to_tray->nextInFocusChain(), ui.pushButton);
        // From a version list the options button goes back to the app list.
        ui.pushButton_18->click();
        QVERIFY(shows(ui.scrollArea));
        QVERIFY(!shows(ui.scrollArea_3));
        QVERIFY(!shows(ui.versionScrollAreas.at(0)));
    }

    void updateChainFollowsTheCheck()
    {
        Panel p;
        Ui::Zelvo &ui = p.ui();
        upToDate = true;
        p.w->sequenceFocus();
        QCOMPARE(ui.pushButton_36->nextInFocusChain(), ui.pushButton_3);
        upToDate = false;
        updateAvailable = true;
        p.w->sequenceFocus();
        QCOMPARE(ui.pushButton_4->nextInFocusChain(), ui.pushButton_3);
    }

    void eachUpdatePressSendsOneCheck()
    {
        Panel p;
        QTRY_COMPARE(p.vendor.count("/update-binary.php"), 1); // the start-up check
        p.ui().pushButton_4->click();
        p.ui().pushButton_4->click();
        QTRY_COMPARE(p.vendor.count("/update-binary.php"), 3);
        QTest::qWait(100);
        QCOMPARE(p.vendor.count("/update-binary.php"), 3);
    }

    void aboutAndCredits()
    {
        StyleWarnings styles;
        Panel p;
        p.w->showMinimized();
        p.ui().optionsAboutButton->click();
        QVERIFY(!p.w->isMinimized()); // the main window comes back first
        QList<QMainWindow *> open = p.openWindows<QMainWindow>();
        QCOMPARE(open.size(), 1);
        QMainWindow *about = open.first();
        QCOMPARE(about->objectName(), QString("About"));
        QCOMPARE(about->size(), QSize(389, 225));
        QCOMPARE(about->minimumSize(), about->maximumSize());
        QCOMPARE(about->windowModality(), Qt::WindowModal);
        QVERIFY(about->windowFlags() & Qt::FramelessWindowHint);
        const QString text = about->findChild<QLabel *>("description")->text();
        QVERIFY(text.contains("Brenvalitor ZELVO"));
        QVERIFY(text.contains("Version: 4.3"));
        QVERIFY(text.contains("Build on July 18 2022."));
        QVERIFY(!about->findChild<QLabel *>("label_2")->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!about->findChild<QLabel *>("logoLabel")->pixmap(Qt::ReturnByValue).isNull());
        about->findChild<QPushButton *>("pushButton")->click();
        QVERIFY(about->isHidden());

        p.ui().optionsCreditsButton->click();
        open = p.openWindows<QMainWindow>();
        QCOMPARE(open.size(), 1);
        QMainWindow *credits = open.first();
        QCOMPARE(credits->objectName(), QString("Credits"));
        QCOMPARE(credits->size(), QSize(495, 187));
        QCOMPARE(credits->windowModality(), Qt::WindowModal);
        auto *link = credits->findChild<QLabel *>("label_8");
        QVERIFY(link->text().contains("href=\"https://site.example\""));
        QVERIFY(link->openExternalLinks());
        QVERIFY(!credits->findChild<QLabel *>("label_2")->pixmap(Qt::ReturnByValue).isNull());
        for (const char *name : {"label_3", "label_4", "label_6"})
            QVERIFY(!credits->findChild<QLabel *>(name)->toolTip().isEmpty());
        credits->findChild<QPushButton *>("creditsCloseButton")->click();
        QVERIFY(credits->isHidden());
        QVERIFY2(StyleWarnings::caught().isEmpty(), qPrintable(StyleWarnings::caught().join("\n")));
    }

    // The tray's settings dialog is the service helper; a newer one never
    // deletes one the user still has open.
    void settingsFromTheTrayKeepsAnOpenDialog()
    {
        Panel p;
        p.w->hide();
        p.action("&ZELVO")->trigger();
        QVERIFY(p.w->isVisible()); // the hidden main window comes back first
        QList<zelstart *> dialogs = p.openWindows<zelstart>();
        QCOMPARE(dialogs.size(), 1);
        QPointer<zelstart> first = dialogs.first();
        QCOMPARE(first->windowModality(), Qt::WindowModal);
        p.action("&ZELVO")->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first); // still open, still there
        dialogs = p.openWindows<zelstart>();
        QCOMPARE(dialogs.size(), 2);
        QPointer<zelstart> second = dialogs.at(dialogs.at(0) == first ? 1 : 0);
        second->hide();
        p.action("&ZELVO")->trigger();
        QTRY_VERIFY(!second); // closed and replaced: gone
        QVERIFY(first);
    }

    // The extensions editor opens over the main window, which comes back first.
    void extensionEditorOpensOverThePanel()
    {
        Panel p;
        p.fx.package("php82", QJsonObject{{"conf_path", "/php82/php.ini"}, {"dir", "/php82/ext"}});
        p.fx.write("/php82/php.ini", "extension=php_curl.dll\n");
        p.fx.write("/php82/ext/php_curl.dll", "");
        p.w->hide();
        p.w->PhpExtension("php82");
        QVERIFY(p.w->isVisible());
        const QList<extension *> open = p.openWindows<extension>();
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first()->windowModality(), Qt::WindowModal);
        QCOMPARE(open.first()->extensionModel->rowCount(), 1);
    }

    void linkButtonHandsTheAddressToTheBrowser()
    {
        Panel p;
        const QString browser = p.fx.path("/tools/browser");
        p.fx.write("/tools/browser", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
        QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        p.fx.ini("Browser", browser);
        p.ui().pushButton_34->click();
        QTRY_COMPARE(p.fx.read("/tools/browser.args"), QByteArray("http://localhost/zelvo-admin|"));
        QFile::remove(browser + ".args");
        p.ui().pushButton_7->click();
        QTRY_COMPARE(p.fx.read("/tools/browser.args"), QByteArray("https://site.example/support|"));
    }

private:
    TimingOverride m_timing;
};

QTEST_MAIN(GuiWindow)
#include "gui_window.moc"
