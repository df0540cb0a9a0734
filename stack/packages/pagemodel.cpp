#include "stack/packages/pagemodel.h"

#include "stack/registry.h"
#include "stack/version.h"

#include <QJsonValue>

namespace pagemodel {

namespace {
QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

bool isGroup(const QJsonObject &o, const QString &group)
{
    const QJsonValue g = o.value(QLatin1String("group_type"));
    return g.isString() && g.toString() == group;
}
} // namespace

QStringList catalogueGroups(const QJsonObject &catalogue)
{
    QStringList groups;
    for (const QJsonObject &entry : registry::records(catalogue)) {
        const QString g = text(entry, "group_type");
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
        if (remaining.removeAll(g) > 0)
            pages << g;
    }
    return pages + remaining;
}

int currentPage(const QStringList &pageGroups, const QString &group) { return qMax(0, pageGroups.indexOf(group)); }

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
    page.installedAids = registry.keys();
    for (const QJsonObject &rec : registry::records(registry)) {
        if (isGroup(rec, group))
            page.defaultByAid.insert(text(rec, "aid"), text(rec, "default"));
    }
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
            page.defaultByAid.insert(aid, QStringLiteral("1"));
    }
    noteInstalledVersions(page, registry, group);
    page.formRowCount = page.rowAids.size();
    return page;
}

void noteInstalledVersions(PageData &page, const QJsonObject &registry, const QString &group)
{
    for (const QJsonObject &rec : registry::records(registry)) {
        if (!isGroup(rec, group))
            continue;
        const QString aid = text(rec, "aid");
        const QString installed = text(rec, "version");
        for (int r = 0; r < page.rowAids.size(); ++r) {
            if (page.rowAids.at(r) != aid)
                continue;
            page.updateAvailableByAid.insert(aid, compareVersions(installed, page.rowVersions.at(r)) < 0);
            page.installedVersionByAid.insert(aid, installed);
        }
    }
}

RowState rowState(const PageData &page, int r, const QString &group, const QString &installedVersionText)
{
    const QString aid = page.rowAids.value(r);
    const QString description = page.rowDescriptions.value(r);
    RowState s;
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
    if (page.updateAvailableByAid.value(aid)) {
        s.update = {QStringLiteral("Update"), Style::Update, true};
        s.label = QStringLiteral("<b><font color='red'>Update to Version: ") + page.rowVersions.value(r) +
                  installedVersionText + installed + QStringLiteral("</b><br/>") + description;
    } else {
        s.update = {QStringLiteral("Update"), Style::Disabled, false};
        s.label = QStringLiteral("<b>Version: ") + installed + QStringLiteral("</b><br/>") + description;
    }
    const bool removable = group == QLatin1String("utilities") || group == QLatin1String("libraries") ||
                           page.defaultByAid.value(aid) == QLatin1String("0");
    s.remove = removable ? ButtonState{QStringLiteral("Remove"), Style::Remove, true}
                         : ButtonState{QStringLiteral("Remove"), Style::Disabled, false};
    return s;
}

QString styleSheet(Style style)
{
    static const QString base = QStringLiteral(
            "QPushButton{color:#424642;border-style: outset;border-radius: 3px;background:#c9c9c9;height:25px; "
            "font-weight:bold;}");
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
    names.sort();
    for (const QString &name : qAsConst(names)) {
        if (!name.contains(QLatin1String("php"), Qt::CaseInsensitive) && name == softname)
            return softname;
        if (softnameIsDefaultPhp && (name == QLatin1String("apache") || name == QLatin1String("nginx")))
            return name;
    }
    return QString();
}

} // namespace pagemodel
