/*
 * Turns the catalogue and the registry, both JSON objects whose members are records, into the rows
 * of one group's page and the state of each row's buttons. buildPage fills the row lists from the
 * catalogue once; followRegistry then refreshes only what the registry says of them. refusal calls
 * followRegistry again at each click, so a page left open judges by the registry as it stands.
 * rowState reads those maps to pick button texts, styles and the version label. Rows meet registry
 * records by aid, and the aids pinned while building override the registry's default flag.
 */
#include "stack/packages/pagemodel.h"

#include "stack/jsonfile.h"
#include "stack/log.h"
#include "stack/registry.h"
#include "stack/version.h"

#include <QDir>
#include <QJsonValue>

namespace pagemodel {

namespace {
// A missing key or a non-string value reads as an empty string.
QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

// Unlike text(), a missing or non-string group_type never matches, not even an empty group.
bool isGroup(const QJsonObject &o, const QString &group)
{
    const QJsonValue g = o.value(QLatin1String("group_type"));
    return g.isString() && g.toString() == group;
}

// Sets the update flag and the installed version of every row from the
// registry records of group (installed version older than the catalogue's).
void noteInstalledVersions(PageData &page, const QJsonObject &registry, const QString &group)
{
    for (const QJsonObject &rec : registry::records(registry)) {
        if (!isGroup(rec, group))
            continue;
        const QString aid = text(rec, "aid");
        const QString installed = text(rec, "version");
        // An aid the catalogue lists in several rows fills the maps once per row, each row
        // comparing against its own offered version, so the last such row wins.
        for (int r = 0; r < page.rowAids.size(); ++r) {
            if (page.rowAids.at(r) != aid)
                continue;
            // Below zero means the installed version is older: installed 8.1 against offered 8.2
            // sets the flag true, while equal or newer sets it false.
            page.updateAvailableByAid.insert(aid, compareVersions(installed, page.rowVersions.at(r)) < 0);
            page.installedVersionByAid.insert(aid, installed);
        }
    }
}
} // namespace

QStringList catalogueGroups(const QJsonObject &catalogue)
{
    QStringList groups;
    for (const QJsonObject &entry : registry::records(catalogue)) {
        const QString g = text(entry, "group_type");
        // Each entry adds its group only at first sight, and an entry without group_type adds an
        // empty group.
        if (!groups.contains(g))
            groups << g;
    }
    return groups;
}

QStringList pageOrder(const QStringList &catalogueGroups)
{
    static const QStringList preferred = {QStringLiteral("webserver"), QStringLiteral("mysql"), QStringLiteral("php"),
                                          QStringLiteral("mongodb")};
    QStringList remaining = catalogueGroups;
    QStringList pages;
    for (const QString &g : preferred) {
        // removeAll also drops duplicates of a preferred group from the rest. For example, ["php",
        // "utilities", "webserver"] gives ["webserver", "php", "utilities"].
        if (remaining.removeAll(g) > 0)
            pages << g;
    }
    return pages + remaining;
}

int currentPage(const QStringList &pageGroups, const QString &group) { return qMax(0, pageGroups.indexOf(group)); }

// Widths 1024 to 1919 inclusive get 345; narrower or wider screens, 1920 included, get 325.
int scrollHeight(int screenWidth) { return screenWidth >= 1024 && screenWidth <= 1919 ? 345 : 325; }

QUrl iconUrl(const QString &imagesBase, const QString &softname)
{
    QUrl url(imagesBase);
    // The softname comes from downloaded data: it stays one path segment.
    url.setPath(url.path() + QStringLiteral("/zelvo/appimages/") + softname + QStringLiteral(".png"),
                QUrl::DecodedMode);
    return url;
}

PageData buildPage(const QJsonObject &registry, const QJsonObject &catalogue, const QString &group,
                   const QString &imagesBase, bool pinAutoInstallerPhp)
{
    PageData page;
    // Each entry of the group adds one element to every row list in the same order, so index r
    // addresses one row across all of them.
    for (const QJsonObject &entry : registry::records(catalogue)) {
        if (!isGroup(entry, group))
            continue;
        const QString softname = text(entry, "softname");
        const QString aid = text(entry, "aid");
        page.rowFullnames << text(entry, "fullname");
        page.rowSoftnames << softname;
        page.rowDescriptions << text(entry, "description");
        page.rowVersions << text(entry, "version");
        page.rowAids << aid;
        page.iconUrls << iconUrl(imagesBase, softname);
        // The PHP of the auto-installer and the catalogue's default PHP are
        // never removable.
        if (group == QLatin1String("php") && ((pinAutoInstallerPhp && text(entry, "bren_php") == QLatin1String("1")) ||
                                              text(entry, "default") == QLatin1String("1")))
            page.pinnedAids << aid;
    }
    // followRegistry marks the pinned aids as defaults, so it has to run after the loop has
    // collected them.
    followRegistry(page, registry, group);
    // formRowCount is set only here; followRegistry leaves it alone, and refusal bounds r by it.
    page.formRowCount = page.rowAids.size();
    return page;
}

void followRegistry(PageData &page, const QJsonObject &registry, const QString &group)
{
    // Every member name of the registry counts as an installed aid, whatever its group.
    page.installedAids = registry.keys();
    // The maps are cleared first, so a record dropped since the last call leaves no stale default,
    // version or update flag.
    page.defaultByAid.clear();
    page.updateAvailableByAid.clear();
    page.installedVersionByAid.clear();
    for (const QJsonObject &rec : registry::records(registry)) {
        if (isGroup(rec, group))
            page.defaultByAid.insert(text(rec, "aid"), text(rec, "default"));
    }
    // Pinned aids are forced to default after the registry's values, so whatever their record says
    // they never become removable.
    for (const QString &aid : qAsConst(page.pinnedAids))
        page.defaultByAid.insert(aid, QStringLiteral("1"));
    noteInstalledVersions(page, registry, group);
}

RowState rowState(const PageData &page, int r, const QString &group, const QString &installedVersionText)
{
    // value() rather than at() keeps an out-of-range r from reading past the lists.
    const QString aid = page.rowAids.value(r);
    const QString description = page.rowDescriptions.value(r);
    RowState s;
    // Not installed: only Install is enabled, and the label shows the catalogue's offered version.
    if (!page.installedAids.contains(aid)) {
        s.install = {QStringLiteral("Install"), Style::Install, true};
        s.update = {QStringLiteral("Update"), Style::Disabled, false};
        s.remove = {QStringLiteral("Remove"), Style::Disabled, false};
        s.label =
                QStringLiteral("<b>Version: ") + page.rowVersions.value(r) + QStringLiteral("</b><br/>") + description;
        return s;
    }
    const QString installed = page.installedVersionByAid.value(aid);
    s.install = {QStringLiteral("Installed"), Style::Disabled, false};
    // With the default installedVersionText, offered 2.4 and installed 2.2 read "Update to
    // Version: 2.4" in red, then "Installed Version: 2.2" on the next line.
    if (page.updateAvailableByAid.value(aid)) {
        s.update = {QStringLiteral("Update"), Style::Update, true};
        s.label = QStringLiteral("<b><font color='red'>Update to Version: ") + page.rowVersions.value(r) +
                  installedVersionText + installed + QStringLiteral("</b><br/>") + description;
    } else {
        s.update = {QStringLiteral("Update"), Style::Disabled, false};
        s.label = QStringLiteral("<b>Version: ") + installed + QStringLiteral("</b><br/>") + description;
    }
    // Utilities and libraries are always removable. Elsewhere only a record whose default is
    // exactly "0" is removable, so a missing default or a pinned row keeps Remove disabled.
    const bool removable = group == QLatin1String("utilities") || group == QLatin1String("libraries") ||
                           page.defaultByAid.value(aid) == QLatin1String("0");
    s.remove = removable ? ButtonState{QStringLiteral("Remove"), Style::Remove, true}
                         : ButtonState{QStringLiteral("Remove"), Style::Disabled, false};
    return s;
}

QString refusal(PageData &page, int r, const QString &group, Action action)
{
    const QString fullname = page.rowFullnames.value(r);
    const QString notDone = fullname + (action == Action::Remove ? QStringLiteral(" was not removed: ")
                                                                 : QStringLiteral(" was not updated: "));
    // Read as empty, a registry that does not parse would pass for one
    // without the row's record.
    if (json::existsButUnreadable(registry::filePath()))
        return notDone + QDir::toNativeSeparators(registry::filePath()) + QStringLiteral(" could not be read.");
    // The registry is read afresh here, which also leaves the page's maps current for the caller's
    // redraw.
    followRegistry(page, registry::read(), group);
    if (r < 0 || r >= page.formRowCount)
        return notDone + QStringLiteral("it has no row.");
    const RowState state = rowState(page, r, group);
    // The button's enabled state is the rule itself; the checks below only pick the reason it is
    // off.
    if ((action == Action::Remove ? state.remove : state.update).enabled)
        return QString();
    const QString aid = page.rowAids.at(r);
    if (!page.installedAids.contains(aid))
        return notDone + QStringLiteral("it is not installed.");
    // rowState enables Update only for an installed row with an older installed version, so this
    // is the only reason left for an update.
    if (action == Action::Update)
        return notDone + QStringLiteral("no older version of it is installed.");
    if (page.defaultByAid.value(aid) == QLatin1String("1"))
        return notDone + QStringLiteral("it is the default version of its group.");
    // What remains is a record whose default is neither "1" nor "0", for example a record with no
    // default at all.
    return notDone + QStringLiteral("the registry does not mark it as a version beside the default.");
}

bool mayStart(PageData &page, int r, const QString &group, Action action)
{
    const QString refused = refusal(page, r, group, action);
    if (refused.isEmpty())
        return true;
    logLine(refused);
    return false;
}

RegistryNews &RegistryNews::instance()
{
    // The function-local static gives one shared signal source, built on first use.
    static RegistryNews news;
    return news;
}

// tell is static, so any page can announce a change without holding the instance, and every
// connected page receives the same changed().
void RegistryNews::tell() { emit instance().changed(); }

QString styleSheet(Style style)
{
    static const QString base = QStringLiteral(
            "QPushButton{color:#424642;border-style: outset;border-radius: 3px;background:#c9c9c9;height:25px; "
            "font-weight:bold;}");
    // Each active style appends its hover and pressed colours to the shared base. Disabled falls
    // through to a separate grey sheet with a border.
    switch (style) {
    case Style::Install:
        return base + QStringLiteral("QPushButton:hover{color:#ffffff;background:#43CD80;font-weight:bold; "
                                     "}QPushButton:pressed{color:#43CD80 ; background:#FFFFFF;font-weight:bold; }");
    case Style::Update:
        return base + QStringLiteral("QPushButton:hover{color:#ffffff;background:#3299CC;font-weight:bold; "
                                     "}QPushButton:pressed{color:#3299CC; background:#FFFFFF;font-weight:bold; }");
    case Style::Remove:
        return base + QStringLiteral("QPushButton:hover{color:#ffffff;background:#f44336;font-weight:bold; "
                                     "}QPushButton:pressed{color:#f44336 ; background:#FFFFFF;font-weight:bold; }");
    case Style::Disabled:
        break;
    }
    return QStringLiteral("QPushButton{color:#AEAEAE;border-style: outset;border-radius: 3px;background:#E7E7E7;"
                          "height:25px; font-weight:bold; border:1px solid #AEAEAE}");
}

QString appToStop(const QStringList &runningNames, const QString &softname, bool softnameIsDefaultPhp)
{
    QStringList names = runningNames;
    // Sorting makes the result independent of the order of runningNames, so when several names
    // match, the alphabetically first one decides.
    names.sort();
    for (const QString &name : qAsConst(names)) {
        // A name holding "php" never stops itself. A running "php82" is skipped for softname
        // "php82", while for the default PHP a running apache or nginx is returned instead.
        if (!name.contains(QLatin1String("php"), Qt::CaseInsensitive) && name == softname)
            return softname;
        if (softnameIsDefaultPhp && (name == QLatin1String("apache") || name == QLatin1String("nginx")))
            return name;
    }
    return QString();
}

} // namespace pagemodel
