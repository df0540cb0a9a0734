#pragma once
// The main window's form: the fixed widget tree of the window, the widgets
// built per shown app and per version list, and (through ShownApps) the app
// model they are built from. The form owns no widget: everything hangs under
// the window it was set up on; the pointers and lists only refer to them.
#include "stack/shownapps.h"

#include <QList>
#include <QStringList>

class QFormLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QToolButton;
class QWidget;

namespace Ui {
class Zelvo : public ShownApps
{
public:
    // ---- fixed widgets, made once by setupUi
    QWidget *centralWidget = nullptr;
    QFrame *panel_Top = nullptr;
    QFrame *panel_Zelvo = nullptr;
    QScrollArea *scrollArea_3 = nullptr; // the options menu
    QWidget *scrollAreaWidgetContents_3 = nullptr;
    QScrollArea *scrollArea = nullptr; // the app list
    QWidget *scrollAreaWidgetContents = nullptr;
    QFrame *app_loading = nullptr; // the busy overlay
    QLabel *busyLabel = nullptr;
    QFrame *panel_Bottom = nullptr;
    QPushButton *pushButton_7 = nullptr; // "Support"
    QTextEdit *textEdit = nullptr; // the log pane
    QPushButton *pushButton_36 = nullptr; // version / blog link
    QPushButton *pushButton_4 = nullptr; // "Update Available"

    // ---- top panel, made by buildTopPanel
    QPushButton *pushButton = nullptr; // logo
    QLabel *label_5 = nullptr; // product name
    QLabel *label_6 = nullptr; // maker line
    QPushButton *pushButton_18 = nullptr; // options
    QPushButton *pushButton_32 = nullptr; // local web
    QPushButton *pushButton_33 = nullptr; // home page
    QPushButton *pushButton_34 = nullptr; // admin page
    QPushButton *pushButton_69 = nullptr; // web root folder
    QPushButton *pushButton_70 = nullptr; // install apps
    QPushButton *pushButton_28 = nullptr; // unused, kept hidden
    QPushButton *min_to_tray = nullptr;
    QPushButton *pushButton_2 = nullptr; // minimise
    QPushButton *pushButton_3 = nullptr; // close

    // ---- app rows, made by buildAppPages; indexed by app index
    QFormLayout *formLayout_2 = nullptr;
    QList<QFrame *> appRowFrames;
    QList<QLabel *> appStatusLabels;
    QList<QPushButton *> appSettingsButtons;
    QList<QLabel *> appNameLabels;
    QList<QPushButton *> appStopButtons; // shows the ON switch
    QList<QWidget *> appSettingsPanels;
    QList<QHBoxLayout *> appPanelLayouts;
    QList<QToolButton *> appConfigButtons;
    QList<QPushButton *> appRestoreButtons;
    QList<QToolButton *> appLogButtons;
    QList<QPushButton *> appRestartButtons; // Extensions on rows of kind "app"
    QList<QPushButton *> appStartButtons; // shows the OFF switch
    QList<QPushButton *> appUpdateButtons;
    QList<QFrame *> appRowLines;

    // ---- options menu, made by buildOptionsMenu
    QFormLayout *formLayout_3 = nullptr;
    QPushButton *optionsInstallButton = nullptr;
    QPushButton *optionsSettingsButton = nullptr;
    QPushButton *optionsDocsButton = nullptr;
    QPushButton *optionsAboutButton = nullptr;
    QPushButton *optionsCreditsButton = nullptr;
    QPushButton *optionsTestimonialButton = nullptr;
    QList<QPushButton *> changeVersionButtons; // by version-list index

    // ---- version lists, made by buildVersionLists; by version-list index (and row)
    QList<QScrollArea *> versionScrollAreas;
    QList<QWidget *> versionContents;
    QList<QFormLayout *> versionLayouts;
    QList<QList<QPushButton *>> versionButtons;
    QList<QPushButton *> goBackButtons;
    QList<QStringList> versionNames;
    QList<QStringList> versionDefaults;
    QList<QStringList> versionGroupTypes;
    QList<QStringList> versionFullnames; // "" marks the Install more row

    // Builds the fixed frame on window, then the panel from the model.
    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);

    // Computes the model, then builds the top panel, the rows, the options
    // menu and the version lists, in this order. Expects all of them empty.
    void buildAppsPanel();
    void buildTopPanel();
    void buildAppPages();
    void buildOptionsMenu();
    void buildVersionLists();

    // Teardown for a rebuild, one group at a time so that the rebuild can
    // interleave its own steps. Each deletes the group's widgets and layout
    // and empties its lists; clearAppsPanel does all of them and empties the
    // model. Widgets leave the tree at once and are deleted once control
    // returns to the event loop, so a teardown started from one of their own
    // signals is safe.
    void deleteAppPages();
    void deleteOptionsMenu();
    void deleteVersionLists();
    void deleteTopPanel();
    void clearAppsPanel();
};
} // namespace Ui
