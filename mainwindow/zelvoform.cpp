/*
 * Builds and tears down the widgets of a main window laid out as three stacked panels 315 pixels
 * wide: a dark top panel with a logo, six tool buttons and three title-bar buttons; a middle panel
 * whose one 309x250 slot is shared by the app list, the options menu, one list per version group
 * and a half-clear busy overlay; and a bottom panel with a text box and link buttons. setupUi
 * makes the fixed frames once, then buildAppsPanel fills the changeable parts from the model that
 * buildModel prepares, and clearAppsPanel removes those parts again so that buildAppsPanel can
 * rebuild them. Widgets made per app row or per version group are kept in parallel lists, where
 * index i (or g) in each list belongs to the same row or group. Each delete method discards its
 * widgets and empties or nulls the matching lists and pointers, so a rebuild starts from nothing.
 */
#include "mainwindow/zelvoform.h"

#include "stack/packageinfo.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonArray>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>

// The images live in a static library: their registration must be pulled in
// by hand, and outside any namespace.
static void loadImageResources() { Q_INIT_RESOURCE(images); }

namespace {
// The %1 fills the track background: the panels pass white and the version lists pass black. The
// arrow buttons get zero height so the handle has the whole 3-pixel track to itself.
const QString kThinScrollBar = QStringLiteral(
        "QScrollBar:vertical{width:3px; margin:0px; border:none; background:%1;}"
        "QScrollBar::handle:vertical{background:rgb(110, 110, 110); min-height:20px; border:none;}"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height:0px; border:none; background:none;}"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background:none;}");

// Appended to the sheets of buttons that carry tool tips, so those tips show white text on black
// with no border.
const QString kBlackToolTip = QStringLiteral("QToolTip{color:#fff; background-color:#000; border:none;}");

// The big buttons of the options menu and the version lists.
const QString kMenuLook = QStringLiteral(
        "QPushButton{background-color:white; border-width:2px; border-radius:0px; border-color:rgb(1, 87, 155);"
        " font:bold 12px Arial; color:rgb(35, 31, 31); padding:6px;}"
        "QPushButton:hover{background-color:rgb(1, 87, 155); color:white;}");
// Only the options menu adds this; the version lists use kMenuLook alone, so their buttons get no
// pressed look.
const QString kMenuPressed =
        QStringLiteral("QPushButton:pressed{background-color:rgb(21, 101, 192); border-style:inset;}");
// Used only for the version a record marks as default; that button is also disabled.
const QString kDefaultLook = QStringLiteral("QPushButton{background-color:white; border:1px solid rgb(0, 170, 127);"
                                            " font:bold 12px Arial; color:rgb(35, 31, 31); padding:6px;}"
                                            "QPushButton:hover{background-color:rgb(1, 87, 155); color:white;}");

// Small buttons that show a grey frame under the mouse and look pressed in.
QString hoverFrame(const QString &selector)
{
    // The selector is repeated in both rules so an id selector such as "QPushButton#pushButton_10"
    // limits the frame to that button. Given plain "QPushButton", the result is
    // "QPushButton:hover{...}QPushButton:pressed{...}" followed by the tool-tip rule.
    return selector + QStringLiteral(":hover{border-style:outset; border-width:1px; border-color:grey;}") + selector +
           QStringLiteral(":pressed{border-style:inset; border-width:1px; border-color:grey;}") + kBlackToolTip;
}

// Paths point into the Qt resource system, so loadImageResources must already have run; for
// example, image("close.png") reads ":/icons/images/close.png".
QIcon image(const char *file) { return QIcon(QStringLiteral(":/icons/images/") + QLatin1String(file)); }

// Wraps the given html in an html/body/p frame and shows it as rich text, with the given sheet
// applied to the label.
QLabel *richLabel(QWidget *parent, const QString &objectName, const QRect &geometry, const QString &html,
                  const QString &style)
{
    auto *l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setGeometry(geometry);
    l->setTextFormat(Qt::RichText);
    // No links: a press goes on to the window, which is dragged by it.
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setText(QStringLiteral("<html><head/><body><p>") + html + QStringLiteral("</p></body></html>"));
    l->setStyleSheet(style);
    return l;
}

// The app list, the options menu and each version list take the same place
// in the middle panel. None has a frame: it would eat into the 250 pixels and
// make even a short list scroll.
QScrollArea *middleArea(QWidget *panel, const QString &objectName)
{
    auto *a = new QScrollArea(panel);
    a->setObjectName(objectName);
    a->setGeometry(3, 0, 309, 250);
    a->setFixedSize(309, 250);
    a->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    a->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a resizable widget, the area sizes its contents itself, so the geometry given to a
    // contents widget is only a starting size; a scroll bar appears once the contents need more
    // than 250 pixels.
    a->setWidgetResizable(true);
    a->setFrameShape(QFrame::NoFrame);
    return a;
}

// Every string here is looked up under the single context "Zelvo", with the source text as the
// key, so a string with no translation comes back unchanged.
QString tr(const char *text) { return QCoreApplication::translate("Zelvo", text); }

// The icon size is set apart from the geometry, so an icon may be larger than its button, as with
// the 45x45 icons in 50x35 buttons below.
QPushButton *imageButton(QWidget *parent, const QString &objectName, const QRect &geometry, const QIcon &icon,
                         int iconW, int iconH)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setGeometry(geometry);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(icon);
    b->setIconSize(QSize(iconW, iconH));
    b->setFlat(true);
    return b;
}

// The fixed 180x30 size ignores layout stretching, so every menu and version button is the same
// size, whatever its text.
QPushButton *bigButton(QWidget *parent, const QString &text, const QString &look)
{
    auto *b = new QPushButton(text, parent);
    b->setFixedSize(180, 30);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(look);
    return b;
}

// Every widget of a group leaves the tree now and is deleted later.
template<typename T> void discard(QList<T *> &widgets)
{
    // Null entries are skipped, so the options-menu pointers can be passed in even when they were
    // never built or are already cleared.
    for (T *w : qAsConst(widgets)) {
        if (!w)
            continue;
        w->hide();
        // Unparenting at once takes the widget out of the parent's children. Without it, the
        // findChildren pass in buildTopPanel would find and show old top-panel widgets that are
        // still waiting for deletion.
        w->setParent(nullptr);
        // The deletion is deferred to the event loop, so a clear started from one of these
        // widgets' own signals does not destroy the sender while it is still in use.
        w->deleteLater();
    }
    // Emptied so that the list holds no pointers to widgets that are about to be deleted.
    widgets.clear();
}

} // namespace

namespace Ui {

// Runs once per window, before retranslateUi, which dereferences the bottom-panel buttons made
// here. The fixed panels must exist before buildAppsPanel, because it parents its widgets to them.
void Zelvo::setupUi(QMainWindow *window)
{
    // This must come before the first image() call.
    loadImageResources();
    // A name the window already has is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("Zelvo"));
    window->setEnabled(true);
    window->resize(631, 605);
    window->setCursor(Qt::ArrowCursor);
    window->setAcceptDrops(false);

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));

    panel_Top = new QFrame(centralWidget);
    panel_Top->setObjectName(QStringLiteral("panel_Top"));
    panel_Top->setGeometry(0, 0, 315, 130);
    panel_Top->setStyleSheet(QStringLiteral("background-color:rgb(35, 35, 35);\nborder:none;"));

    panel_Zelvo = new QFrame(centralWidget);
    panel_Zelvo->setObjectName(QStringLiteral("panel_Zelvo"));
    panel_Zelvo->setGeometry(0, 130, 315, 250);
    panel_Zelvo->setMinimumHeight(250);
    // The id selector keeps the dark background on the panel itself rather than letting child
    // frames inherit it. The scroll-bar rule reaches every scroll area placed in the panel.
    panel_Zelvo->setStyleSheet(QStringLiteral("QFrame#panel_Zelvo{background-color:rgb(35, 35, 31); border:none;}") +
                               kThinScrollBar.arg(QStringLiteral("white")));

    // The options-menu area is made first. Later siblings stack above earlier ones, so the app
    // list lies over it and app_loading over both, while show and hide decide which one is seen.
    scrollArea_3 = middleArea(panel_Zelvo, QStringLiteral("scrollArea_3"));
    scrollAreaWidgetContents_3 = new QWidget();
    scrollAreaWidgetContents_3->setObjectName(QStringLiteral("scrollAreaWidgetContents_3"));
    scrollAreaWidgetContents_3->setGeometry(0, 0, 309, 250);
    // This 8-pixel left margin adds to the layout margins set in buildOptionsMenu.
    scrollAreaWidgetContents_3->setContentsMargins(8, 0, 0, 0);
    scrollAreaWidgetContents_3->setStyleSheet(QStringLiteral("background-color: rgb(230, 230, 230);\nborder:none;"));
    scrollArea_3->setWidget(scrollAreaWidgetContents_3);

    scrollArea = middleArea(panel_Zelvo, QStringLiteral("scrollArea"));
    scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 309, 300);
    // A fixed horizontal policy and the 309 minimum keep the list exactly as wide as the area,
    // which has no horizontal scroll bar. The height is free to grow, so extra rows scroll.
    scrollAreaWidgetContents->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    scrollAreaWidgetContents->setMinimumSize(309, 250);
    scrollAreaWidgetContents->setMaximumSize(1600, 1600);
    scrollAreaWidgetContents->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    scrollArea->setWidget(scrollAreaWidgetContents);

    app_loading = new QFrame(panel_Zelvo);
    app_loading->setObjectName(QStringLiteral("app_loading"));
    // As wide as the app list: a row's rightmost buttons must not be reachable while busy.
    app_loading->setGeometry(3, 0, 309, 250);
    app_loading->setFixedSize(309, 250);
    // An alpha of 100 out of 255 leaves the list dimly visible under the overlay.
    app_loading->setStyleSheet(
            QStringLiteral("QFrame#app_loading{background-color: rgba(255, 255, 255, 100); border:none;}"));
    busyLabel = new QLabel(app_loading);
    busyLabel->setGeometry(105, 70, 80, 80);
    // Scaled contents make whatever picture is set on busyLabel fill its 80x80 box.
    busyLabel->setScaledContents(true);
    busyLabel->setStyleSheet(QStringLiteral("background-color: transparent;"));

    panel_Bottom = new QFrame(centralWidget);
    panel_Bottom->setObjectName(QStringLiteral("panel_Bottom"));
    panel_Bottom->setGeometry(0, 380, 315, 120);
    panel_Bottom->setStyleSheet(QStringLiteral("QFrame#panel_Bottom{background-color:rgb(35, 35, 35); border:none;}"
                                               "QTextEdit{background-color:white; border:none;}") +
                                kThinScrollBar.arg(QStringLiteral("white")));

    const QString linkLook =
            QStringLiteral("QPushButton{color:white; text-decoration:underline; font-family:\"Times New Roman\";"
                           " background:transparent; border:none;}");
    // The lambda captures linkLook and panel_Bottom by reference. It is only called inside this
    // function, while both are still alive.
    auto linkButton = [&](const QString &name, const QRect &g, bool flat) {
        auto *b = new QPushButton(panel_Bottom);
        b->setObjectName(name);
        b->setGeometry(g);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(linkLook);
        b->setFlat(flat);
        return b;
    };
    // It sits at y 94, just below the text box, which ends at 3 + 85 = 88.
    pushButton_7 = linkButton(QStringLiteral("pushButton_7"), QRect(0, 94, 70, 20), false);
    textEdit = new QTextEdit(panel_Bottom);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setGeometry(3, 3, 309, 85);
    // NoFocus keeps a click from giving the text box keyboard focus.
    textEdit->setFocusPolicy(Qt::NoFocus);
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pushButton_36 = linkButton(QStringLiteral("pushButton_36"), QRect(266, 94, 40, 23), true);
    // It starts hidden with empty text. pushButton_4 below also starts hidden, though
    // retranslateUi still gives it text.
    pushButton_36->hide();
    pushButton_4 = linkButton(QStringLiteral("pushButton_4"), QRect(200, 94, 100, 20), true);
    pushButton_4->hide();

    // The window takes ownership of centralWidget, and with it the whole tree.
    window->setCentralWidget(centralWidget);
    buildAppsPanel();
    // This runs last, so every button it names already exists.
    retranslateUi(window);
}

// This can run again later. Only these texts are reset here; every other tr() text is fixed when
// its widget is built and changes only with a rebuild.
void Zelvo::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(tr("Brenvalitor ZELVO"));
    // The five option buttons are built together in buildOptionsMenu and nulled together in
    // deleteOptionsMenu, so checking one of them covers all five.
    if (optionsSettingsButton) {
        optionsSettingsButton->setText(tr("Settings"));
        optionsDocsButton->setText(tr("Docs/Tutorials"));
        optionsAboutButton->setText(tr("About"));
        optionsCreditsButton->setText(tr("Credits"));
        optionsTestimonialButton->setText(tr("Write Testimonial"));
    }
    pushButton_7->setText(tr("Support"));
    pushButton_36->setText(QString());
    pushButton_4->setText(tr("Update Available"));
}

void Zelvo::buildAppsPanel()
{
    // The model comes first, because every later step reads its counts and lists. The version
    // lists come last, because that step ends by choosing which middle view is visible. Both
    // changeVersionButtons and versionScrollAreas follow versionGroups order.
    buildModel();
    buildTopPanel();
    buildAppPages();
    buildOptionsMenu();
    buildVersionLists();
}

void Zelvo::buildTopPanel()
{
    const QString toolLook =
            QStringLiteral("QPushButton{background:transparent; border:none;}"
                           "QPushButton:hover{background-color:rgb(153, 153, 153); border-radius:2px;}") +
            kBlackToolTip;
    const QString titleLook = QStringLiteral("QPushButton{background:transparent; border:none;}"
                                             "QPushButton:hover{background-color:rgba(153, 153, 153, 153);}");
    const QString closeLook = QStringLiteral("QPushButton{background:transparent; border:none;}"
                                             "QPushButton:hover{background-color:rgb(199, 0, 57);}");

    pushButton = imageButton(panel_Top, QStringLiteral("pushButton"), QRect(10, 20, 60, 60),
                             image("brenvalitorzelvo.png"), 60, 60);
    // The logo button gets no hover look, unlike the tool buttons.
    pushButton->setStyleSheet(QStringLiteral("QPushButton{background:transparent; border:none;}"));

    label_5 = richLabel(panel_Top, QStringLiteral("label_5"), QRect(80, 10, 130, 51),
                        QStringLiteral("<span style=\" font-size:26pt; color:#ffffff;\">zelvo</span>"),
                        QStringLiteral("padding-top:-20px;"));
    label_5->setScaledContents(true);
    label_6 = richLabel(panel_Top, QStringLiteral("label_6"), QRect(80, 60, 180, 20),
                        QStringLiteral("<span style=\" font-size:10pt;\">Powered By Brenvalitor</span>"),
                        QStringLiteral("color:white;\nbackground-color: rgba(0, 0, 0, 0);"));

    // Each entry points at the member to fill. The x values step by 50 from 15, so six 35-pixel
    // buttons fit across the 315-pixel panel at y 90.
    struct Tool
    {
        QPushButton **slot;
        const char *name;
        int x;
        const char *file;
        int icon;
        const char *tip;
    };
    const Tool tools[] = {
            {&pushButton_18, "pushButton_18", 15, "grid.png", 33, "Option"},
            {&pushButton_32, "pushButton_32", 65, "web.png", 29, "Localhost"},
            {&pushButton_33, "pushButton_33", 115, "Home.png", 33, "Home"},
            {&pushButton_34, "pushButton_34", 165, "admin.png", 35, "Admin"},
            {&pushButton_69, "pushButton_69", 215, "root.png", 35, "Root Directory"},
            {&pushButton_70, "pushButton_70", 265, "Apps.png", 35, "Install Apps"},
    };
    for (const Tool &t : tools) {
        *t.slot = imageButton(panel_Top, QLatin1String(t.name), QRect(t.x, 90, 35, 35), image(t.file), t.icon, t.icon);
        (*t.slot)->setToolTip(tr(t.tip));
        (*t.slot)->setStyleSheet(toolLook);
    }

    // The three title-bar buttons sit at x 224, 255 and 285, so the last one ends at 285 + 30 =
    // 315, the panel's right edge.
    min_to_tray =
            imageButton(panel_Top, QStringLiteral("min_to_tray"), QRect(224, 0, 30, 30), image("min_tray.png"), 17, 17);
    min_to_tray->setStyleSheet(titleLook);
    pushButton_2 = imageButton(panel_Top, QStringLiteral("pushButton_2"), QRect(255, 0, 30, 30), image("minimize.png"),
                               25, 19);
    pushButton_2->setStyleSheet(titleLook);
    pushButton_3 =
            imageButton(panel_Top, QStringLiteral("pushButton_3"), QRect(285, 0, 30, 30), image("close.png"), 25, 25);
    pushButton_3->setStyleSheet(closeLook);

    // Has no use in this window; the start-up keeps it hidden.
    pushButton_28 = new QPushButton(panel_Top);
    pushButton_28->setObjectName(QStringLiteral("pushButton_28"));
    pushButton_28->setFlat(true);
    pushButton_28->hide();

    // A rebuild makes them under a panel already shown, where a new child
    // stays hidden until it is shown itself.
    for (QWidget *w : panel_Top->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w != pushButton_28)
            w->show();
}

// Makes one 309x55 row for each of the first shownCount apps. It reads shownKinds, shownFullnames,
// shownVersions, shownNames, latestVersions and hasUpdate at index i, so each of these needs at
// least shownCount entries. Every row appends exactly one widget to each app list, keeping all the
// lists aligned by row.
void Zelvo::buildAppPages()
{
    // The icons are loaded once and shared by every row.
    const QIcon settingsIcon = image("settings.png");
    const QIcon onIcon = image("start.png");
    const QIcon configIcon = image("config.png");
    const QIcon restoreConfigIcon = image("restart.png");
    const QIcon logIcon = image("error_log.png");
    const QIcon restartIcon = image("restore.png");
    const QIcon offIcon = image("stop.png");
    const QIcon extensionsIcon = image("extensions.png");
    const QIcon updateIcon = image("update.png");

    formLayout_2 = new QFormLayout(scrollAreaWidgetContents);
    formLayout_2->setObjectName(QStringLiteral("formLayout_2"));
    formLayout_2->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formLayout_2->setRowWrapPolicy(QFormLayout::WrapLongRows);
    formLayout_2->setHorizontalSpacing(0);
    // With no spacing, the rows stack at exactly 55 pixels each; six rows need 330 pixels and make
    // the 250-pixel area scroll.
    formLayout_2->setVerticalSpacing(0);
    formLayout_2->setContentsMargins(0, 0, 0, 0);

    const QString smallButtonLook = hoverFrame(QStringLiteral("QPushButton"));
    const QString smallToolLook = hoverFrame(QStringLiteral("QToolButton")) +
                                  QStringLiteral("QToolButton::menu-indicator{image:none; width:0px;}");

    for (int i = 0; i < shownCount; ++i) {
        // A service row shows the start and stop buttons plus an error-log tool and a restart
        // button. Any other kind shows an extensions button instead.
        const bool service = shownKinds[i] == QLatin1String("service");

        auto *row = new QFrame(scrollAreaWidgetContents);
        row->setFixedSize(309, 55);
        row->setStyleSheet(QStringLiteral("QFrame{background-color: rgb(255, 255, 255);}"));

        // The status label and the settings panel made below share the box at x 180. The panel
        // starts hidden, so the status label shows.
        auto *status = new QLabel(QStringLiteral("status"), row);
        status->setGeometry(180, 5, 98, 35);
        status->setAlignment(Qt::AlignCenter);

        auto *settings = imageButton(row, QStringLiteral("pushButton_10"), QRect(150, 8, 30, 30), settingsIcon, 25, 25);
        settings->setToolTip(tr("Settings"));
        // Every row's settings button carries the same object name, so this id selector matches
        // each of them.
        settings->setStyleSheet(hoverFrame(QStringLiteral("QPushButton#pushButton_10")));

        auto *name = new QLabel(shownFullnames[i], row);
        name->setGeometry(60, 5, 70, 35);
        name->setToolTip(shownVersions[i]);
        name->setWordWrap(true);
        name->setStyleSheet(QStringLiteral("font-size:8pt; font-weight:600; color:#595959;"));

        // The stop and start buttons take the same place. start, made later, lies above stop, and
        // both show only on a service row.
        auto *stop = imageButton(row, QString(), QRect(5, 5, 50, 35), onIcon, 45, 45);
        stop->setStyleSheet(QStringLiteral(" border-radius:12px;\n"));
        stop->setVisible(service);

        auto *panel = new QWidget(row);
        panel->setGeometry(180, 5, 129, 35);
        panel->setFixedSize(129, 35);
        panel->setStyleSheet(QString());
        auto *panelLayout = new QHBoxLayout(panel);
        panelLayout->setObjectName(QStringLiteral("horizontalLayout"));
        panelLayout->setSpacing(2);
        panelLayout->setContentsMargins(2, 2, 2, 2);

        auto smallTool = [&](const QIcon &icon, const char *tip) {
            auto *b = new QToolButton(panel);
            b->setFixedSize(25, 25);
            b->setIcon(icon);
            b->setIconSize(QSize(18, 18));
            b->setToolTip(tr(tip));
            b->setCursor(Qt::PointingHandCursor);
            b->setPopupMode(QToolButton::InstantPopup);
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
            b->setAutoRaise(true);
            b->setStyleSheet(smallToolLook);
            panelLayout->addWidget(b);
            return b;
        };
        auto smallButton = [&](const QIcon &icon, const char *tip) {
            // An empty rect is enough here, because panelLayout places and sizes the button.
            auto *b = imageButton(panel, QString(), QRect(), icon, 18, 18);
            b->setFixedSize(25, 25);
            b->setToolTip(tr(tip));
            b->setStyleSheet(smallButtonLook);
            panelLayout->addWidget(b);
            return b;
        };
        QToolButton *config = smallTool(configIcon, "Configuration");
        QPushButton *restore = smallButton(restoreConfigIcon, "Restore Default Configuration");
        // Both branches assign log and restart, so appLogButtons and appRestartButtons get an
        // entry for every row.
        QToolButton *log = nullptr;
        QPushButton *restart = nullptr;
        if (service) {
            log = smallTool(logIcon, "Error Log");
            restart = smallButton(restartIcon, "Restart");
        } else {
            log = smallTool(extensionsIcon, "Extensions");
            // On a non-service row, the log slot holds an extensions tool button that stays
            // hidden, which only keeps the index filled.
            log->hide();
            restart = smallButton(extensionsIcon, "Extensions");
            // The package is loaded for each non-service row. Without an extension path, its
            // extensions button is both hidden and disabled.
            if (!PackageInfo::load(shownNames[i]).hasExtensionPath()) {
                restart->hide();
                restart->setEnabled(false);
            }
        }
        panel->hide();

        auto *start = imageButton(row, QStringLiteral("pushButton_5"), QRect(5, 5, 50, 35), offIcon, 45, 45);
        start->setFlat(false);
        start->setStyleSheet(QStringLiteral(" border-radius:12px;\n"));
        start->setVisible(service);

        auto *update = imageButton(row, QString(), QRect(133, 15, 15, 15), updateIcon, 15, 15);
        // Only the "Update to: " prefix goes through translation; the version is appended as is.
        update->setToolTip(tr("Update to: ") + latestVersions[i]);
        update->setVisible(hasUpdate[i]);

        auto *line = new QFrame(row);
        line->setObjectName(QStringLiteral("line"));
        line->setGeometry(10, 48, 289, 2);
        line->setMaximumWidth(289);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);

        // Each row fills the label column of form row i and has no field, so the frame alone makes
        // the line.
        formLayout_2->setWidget(i, QFormLayout::LabelRole, row);

        appRowFrames << row;
        appStatusLabels << status;
        appSettingsButtons << settings;
        appNameLabels << name;
        appStopButtons << stop;
        appSettingsPanels << panel;
        appPanelLayouts << panelLayout;
        appConfigButtons << config;
        appRestoreButtons << restore;
        appLogButtons << log;
        appRestartButtons << restart;
        appStartButtons << start;
        appUpdateButtons << update;
        appRowLines << line;
    }
}

void Zelvo::buildOptionsMenu()
{
    // A second layout cannot be installed on scrollAreaWidgetContents_3, so deleteOptionsMenu
    // deletes this one before any rebuild.
    formLayout_3 = new QFormLayout(scrollAreaWidgetContents_3);
    formLayout_3->setObjectName(QStringLiteral("formLayout_3"));
    formLayout_3->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formLayout_3->setHorizontalSpacing(0);
    formLayout_3->setVerticalSpacing(5);
    // The 54-pixel left margin plus the contents widget's own 8 puts each 180-pixel button at x
    // 62, near the middle of the 309-pixel width.
    formLayout_3->setContentsMargins(54, 22, 0, 4);

    const QString look = kMenuLook + kMenuPressed;
    int row = 0;
    // The shared row counter keeps the buttons in the order they are added: Install, one Change
    // button per group, then the five fixed entries.
    auto add = [&](const QString &text) {
        QPushButton *b = bigButton(scrollAreaWidgetContents_3, text, look);
        formLayout_3->setWidget(row++, QFormLayout::LabelRole, b);
        return b;
    };
    optionsInstallButton = add(tr("Install Apps"));
    for (const QString &group : qAsConst(versionGroups))
        changeVersionButtons << add(tr("Change ") + groupDisplayName(group) + tr(" Version"));
    optionsSettingsButton = add(tr("Settings"));
    optionsDocsButton = add(tr("Docs/Tutorials"));
    optionsAboutButton = add(tr("About"));
    optionsCreditsButton = add(tr("Credits"));
    optionsTestimonialButton = add(tr("Write Testimonial"));
}

// The first pass makes an empty area, contents widget and layout for each group. The second pass
// fills group g, using versionContents[g] and versionLayouts[g] from the first.
void Zelvo::buildVersionLists()
{
    for (int g = 0; g < versionGroupCount; ++g) {
        QScrollArea *area = middleArea(panel_Zelvo, QString());
        // A sheet set on the area itself takes priority over the panel's white scroll-bar rule, so
        // these lists get a black track.
        area->setStyleSheet(kThinScrollBar.arg(QStringLiteral("black")));
        versionScrollAreas << area;

        auto *contents = new QWidget();
        contents->setGeometry(0, 0, 309, 288);
        contents->setStyleSheet(QStringLiteral("background-color: rgb(230, 230, 230);\nborder:none;"));
        versionContents << contents;

        auto *layout = new QFormLayout(contents);
        layout->setLabelAlignment(Qt::AlignCenter);
        layout->setFormAlignment(Qt::AlignCenter);
        layout->setHorizontalSpacing(0);
        layout->setVerticalSpacing(4);
        layout->setContentsMargins(30, 10, 30, 10);
        versionLayouts << layout;
    }

    for (int g = 0; g < versionGroupCount; ++g) {
        const QString group = versionGroups[g];
        // A group with no entry gives an empty array, so every row of that group falls back to the
        // empty record below.
        const QJsonArray records = installedByGroup.value(group).toArray();
        // The number of rows comes from versionRowCounts, not from the record count. For example,
        // with 2 records and a count of 3, rows 0 and 1 show the two fullnames, row 2 shows
        // "Install more" and the group name, and Go Back lands on row 3.
        const int rows = versionRowCounts[g];
        QList<QPushButton *> buttons;
        QStringList names, defaults, groups, fullnames;
        for (int r = 0; r < rows; ++r) {
            // Rows past the end of the records get an empty object, which yields empty name,
            // default and fullname strings.
            const QJsonObject rec = r < records.size() ? records.at(r).toObject() : QJsonObject();
            const QString name = rec.value(QLatin1String("name")).toString();
            const QString def = rec.value(QLatin1String("default")).toString();
            const QString fullname = rec.value(QLatin1String("fullname")).toString();
            groups << group;
            names << name;
            defaults << def;
            fullnames << fullname;

            const QString text = fullname.isEmpty() ? tr("Install more ") + groupDisplayName(group) : fullname;
            // Only the exact string "1" marks the default. That button gets kDefaultLook and is
            // disabled, so the version already in use cannot be picked again.
            const bool isDefault = def == QLatin1String("1");
            QPushButton *b = bigButton(versionContents[g], text, isDefault ? kDefaultLook : kMenuLook);
            b->setEnabled(!isDefault);
            buttons << b;
            versionLayouts[g]->setWidget(r, QFormLayout::LabelRole, b);
        }
        QPushButton *back = bigButton(versionContents[g], tr("Go Back"), kMenuLook);
        goBackButtons << back;
        // Go Back always takes the row after the last version row.
        versionLayouts[g]->setWidget(rows, QFormLayout::LabelRole, back);

        // The contents are made without a parent, and the area takes ownership of them here.
        versionScrollAreas[g]->setWidget(versionContents[g]);
        // Each list added here holds one entry per group, with one element per row, so
        // versionButtons[g][r] matches versionNames[g][r], versionDefaults[g][r] and so on. The
        // group name is repeated for every row.
        versionGroupTypes << groups;
        versionNames << names;
        versionDefaults << defaults;
        versionFullnames << fullnames;
        versionButtons << buttons;
    }

    // After every build, the app list is the visible view. The options menu and all version lists
    // start hidden, and app_loading is left as it is.
    scrollArea->show();
    scrollArea_3->hide();
    for (QScrollArea *area : qAsConst(versionScrollAreas))
        area->hide();
}

// Discarding the row frames takes everything built inside them too, so the other app lists only
// need emptying.
void Zelvo::deleteAppPages()
{
    discard(appRowFrames);
    // The old layout is deleted because buildAppPages installs a new QFormLayout on the same
    // scrollAreaWidgetContents, which cannot hold two.
    delete formLayout_2;
    formLayout_2 = nullptr;
    appStatusLabels.clear();
    appSettingsButtons.clear();
    appNameLabels.clear();
    appStopButtons.clear();
    appSettingsPanels.clear();
    appPanelLayouts.clear();
    appConfigButtons.clear();
    appRestoreButtons.clear();
    appLogButtons.clear();
    appRestartButtons.clear();
    appStartButtons.clear();
    appUpdateButtons.clear();
    appRowLines.clear();
}

void Zelvo::deleteOptionsMenu()
{
    // The buttons are gathered into a copy, so discard only clears that copy; hence the explicit
    // clear of changeVersionButtons below.
    QList<QPushButton *> buttons = changeVersionButtons;
    buttons << optionsInstallButton << optionsSettingsButton << optionsDocsButton << optionsAboutButton
            << optionsCreditsButton << optionsTestimonialButton;
    discard(buttons);
    changeVersionButtons.clear();
    optionsInstallButton = optionsSettingsButton = optionsDocsButton = nullptr;
    optionsAboutButton = optionsCreditsButton = optionsTestimonialButton = nullptr;
    // Deleting the layout lets buildOptionsMenu install a new one on scrollAreaWidgetContents_3.
    delete formLayout_3;
    formLayout_3 = nullptr;
}

void Zelvo::deleteVersionLists()
{
    // The buttons, contents and layouts go with their scroll areas.
    discard(versionScrollAreas);
    // These lists only pointed at children of the discarded areas.
    versionContents.clear();
    versionLayouts.clear();
    versionButtons.clear();
    goBackButtons.clear();
    versionNames.clear();
    versionDefaults.clear();
    versionGroupTypes.clear();
    versionFullnames.clear();
}

void Zelvo::deleteTopPanel()
{
    // Only the widgets that buildTopPanel made are removed; panel_Top itself stays, ready for the
    // next build.
    QList<QWidget *> widgets{pushButton,    label_5,       label_6,       pushButton_18, pushButton_32,
                             pushButton_33, pushButton_34, pushButton_69, pushButton_70, pushButton_28,
                             min_to_tray,   pushButton_2,  pushButton_3};
    discard(widgets);
    // Nulling the members lets later code test them, and discard skips them if this runs twice.
    pushButton = pushButton_18 = pushButton_32 = pushButton_33 = pushButton_34 = nullptr;
    pushButton_69 = pushButton_70 = pushButton_28 = min_to_tray = pushButton_2 = pushButton_3 = nullptr;
    label_5 = label_6 = nullptr;
}

void Zelvo::clearAppsPanel()
{
    // Everything buildAppsPanel made is removed and the model cleared, while the frames from
    // setupUi remain. The widgets actually go at the next event-loop turn, but they are already
    // out of the widget tree.
    deleteAppPages();
    deleteOptionsMenu();
    deleteVersionLists();
    deleteTopPanel();
    clearModel();
}

} // namespace Ui
