#pragma once
// What sets the three version pages (database servers, PHP versions, web
// servers) apart. Everything else about them is one page; the differences
// are data, read by that page.
#include "stack/packages/removal.h"

#include <QSize>
#include <QString>
#include <QStringList>

namespace versionpages {

struct PageParams
{
    QString group; // the group_type of the rows and of the registry records the page owns
    QString className; // object name and translation context of the page's form
    QSize contentsMaximum; // maximum size of the scroll area's contents
    QString rowFrameName; // object name of each row frame (empty: none)
    QString iconLabelName; // object name of each icon label (empty: none)
    // Between the offered and the installed version in a row offering an update, as built.
    QString installedVersionText;
    // The page's packages are PHP versions: an update of the active one stops
    // the running web server instead of itself, the active one's "/php" link
    // is made again on install and update.
    bool phpVersions = false;

    // ---- stop and removal (grouppages/versionpage_remove.cpp)
    removal::PageRules removal;
    // ---- end of stop and removal
};

const PageParams &database();
const PageParams &php();
const PageParams &webserver();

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
// Whether every process the description of package name lists runs (true
// when it lists none); a package of type "app" never counts as running.
bool isAppRunning(const QString &name);

} // namespace versionpages
