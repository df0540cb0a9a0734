#pragma once
// What sets the package pages apart: the applications manager's page of a
// group and the three version pages (database servers, PHP versions, web
// servers). Everything else about them is one page; the differences are
// data, read by that page.
#include "stack/packages/installchain.h"
#include "stack/packages/removal.h"

#include <QSize>
#include <QString>
#include <QStringList>

namespace versionpages {

// Which running app an install or an update stops, and gives its 2 seconds,
// before the package transfer.
enum class StopBefore {
    // Both: the package itself when it runs (a name holding "php" aside), or
    // for the default PHP the web server running it (pagemodel::appToStop).
    AnyAction,
    // An update only: appToStopBeforeUpdate.
    Update,
};

struct PageParams
{
    QString group; // the group_type of the rows and of the registry records the page owns
    QString className; // object name and translation context of the page's form
    QString formTitle = QStringLiteral("Form"); // the page's window title, translated in that context
    QSize formSize = QSize(400, 300);
    QSize contentsMaximum; // maximum size of the scroll area's contents; invalid: none
    int scrollHeight = 350; // the scroll area's height; 0: by the primary screen's width
    QString rowFrameName; // object name of each row frame (empty: none)
    QString iconLabelName; // object name of each icon label (empty: none)
    QString placeholderIcon = QStringLiteral(":/icons/images/loading.png"); // shown until a row's icon arrives
    bool loadsIcons = true; // the rows' icons are asked for
    bool removeShown = true; // the rows show a Remove button
    // Between the offered and the installed version in a row offering an update, as built.
    QString installedVersionText;
    // The catalogue's auto-installer PHP keeps its Remove disabled.
    bool autoInstallerPhpPinned = false;
    // The page's packages are PHP versions: an update of the active one stops
    // the running web server instead of itself, the active one's "/php" link
    // is made again on install and update.
    bool phpVersions = false;

    // ---- the actions
    // The page's busy flag is its group's entry of groupDownloading, which its
    // window reads before it closes and clears to cancel; else the page's own.
    bool groupBusyFlag = false;
    StopBefore stopBefore = StopBefore::Update;
    // An update makes the package folder when it is missing, as an install does.
    bool updateMakesFolder = false;
    // An update reports its transfer through the page's updateProgress signal;
    // else through updateDownloadProgress, as an install does.
    bool updateHasOwnProgress = true;
    // What an install or an update that cannot start, or whose transfer
    // failed, logs.
    QString installFailedLine = QStringLiteral("Installation failed!");
    QString updateFailedLine = QStringLiteral("Updation failed!");
    // A failed package transfer logs that line after the connection line.
    bool failedTransferSaysFailed = true;
    // The chain after the transfer: its texts, the statuses a package or a
    // library transfer succeeds with, the library records and the PHP link.
    // The run's own fields (row, names, type, busy flag) are set at each start.
    packages::ChainParams chain;

    // ---- stop and removal
    removal::PageRules removal;
    // ---- end of stop and removal
};

const PageParams &database();
const PageParams &php();
const PageParams &webserver();
// The applications manager's page of group.
PageParams packagePage(const QString &group);

// Whether the registry has a record, of any group, named softname whose
// default is the text "1".
bool isDefaultVersion(const QString &softname);
// Which of the running apps an update of softname on page stops first; empty
// when none. A page of PHP versions never stops the PHP itself: when softname
// is the active version (isDefaultVersion), it stops the first web server,
// "apache" or "nginx", among running in sorted order. Every other page stops
// the package itself when it runs, whatever its name.
QString appToStopBeforeUpdate(const PageParams &page, const QStringList &running, const QString &softname,
                              bool softnameIsActive);
// Which of the running apps an action of downloadType ("install" or
// "update") on page stops first; empty when none.
QString appToStopFirst(const PageParams &page, const QString &downloadType, const QStringList &running,
                       const QString &softname);
// Whether every process the description of package name lists runs (true
// when it lists none); a package of type "app" never counts as running.
bool isAppRunning(const QString &name);

} // namespace versionpages
