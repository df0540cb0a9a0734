#pragma once
// What a package page of the applications manager shows, without widgets:
// the order of the pages, the rows of a group from the catalogue and the
// registry, the state of each row, whether a click on a row may start its
// action, the icon addresses, the scroll height and which running app a
// download has to stop first.
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pagemodel {

// The distinct group_type texts of the catalogue's object members, in
// ascending member-name order of first sight.
QStringList catalogueGroups(const QJsonObject &catalogue);
// "webserver", "mysql", "php", "mongodb" first (those the catalogue has),
// then every other group in its order.
QStringList pageOrder(const QStringList &catalogueGroups);
// The index of the first page of group; 0 when no page has it.
int currentPage(const QStringList &pageGroups, const QString &group);

// The scroll area's height for a primary screen of this width.
int scrollHeight(int screenWidth);

// The icon address of a package on the images host (base address with
// scheme, host and port).
QUrl iconUrl(const QString &imagesBase, const QString &softname);

// The row data of one page (the form keeps it under these names).
struct PageData
{
    QStringList rowSoftnames, rowFullnames, rowDescriptions, rowVersions, rowAids;
    QList<QUrl> iconUrls;
    int formRowCount = 0;
    QStringList installedAids;
    QMap<QString, QString> defaultByAid;
    QMap<QString, bool> updateAvailableByAid;
    QMap<QString, QString> installedVersionByAid;
    // The rows' aids the catalogue keeps from removal, whatever the registry says.
    QStringList pinnedAids;
};

// The rows of group from the catalogue, and what the registry says of them.
// imagesBase gives the icon addresses.
// On the "php" page the catalogue's default PHP is never removable, nor,
// unless pinAutoInstallerPhp is false, the auto-installer's PHP.
PageData buildPage(const QJsonObject &registry, const QJsonObject &catalogue, const QString &group,
                   const QString &imagesBase, bool pinAutoInstallerPhp = true);
// Takes what the registry says of the rows again from registry, as it stands
// now: which aids are installed, the defaults of group's records (the pinned
// rows kept from removal), their installed versions and update flags. The
// rows themselves stay as the catalogue gave them.
void followRegistry(PageData &page, const QJsonObject &registry, const QString &group);

enum class Style { Install, Update, Remove, Disabled };

struct ButtonState
{
    QString text;
    Style style = Style::Disabled;
    bool enabled = false;
    bool operator==(const ButtonState &o) const { return text == o.text && style == o.style && enabled == o.enabled; }
};

struct RowState
{
    ButtonState install, update, remove;
    QString label; // the version label's rich text
};

// The state of row r of a page of group. installedVersionText stands
// between the offered and the installed version of a row offering an update.
RowState rowState(const PageData &page, int r, const QString &group,
                  const QString &installedVersionText = QStringLiteral("</font></b><br/><b>Installed Version: "));

// The actions a click judges before it starts one.
enum class Action { Update, Remove };
// Whether row r of a page of group may start action now. A page may have
// stood open while the registry changed, so the page first follows the
// registry as it is at the click (followRegistry); then the row's own rule
// decides: a default version is never removed, and only an installed version
// older than the offered one is updated. Empty when the action may start;
// otherwise the log line that says why not. The caller shows the rows again.
QString refusal(PageData &page, int r, const QString &group, Action action);
// The same; a refusal is logged. True when the action may start.
bool mayStart(PageData &page, int r, const QString &group, Action action);

// Every open page shows its rows as the registry has them once an action of
// any page has ended, so that a library that arrived with a package shows as
// installed on its own page at once.
class RegistryNews : public QObject
{
    Q_OBJECT
public:
    static RegistryNews &instance();
    // An action of a page has ended and may have written the registry.
    static void tell();

signals:
    void changed();
};

// The style sheet of a button style.
QString styleSheet(Style style);

// Which app a download of softname stops first: the first name of
// runningNames in sorted order that is softname itself (names holding "php"
// aside), or, for the default PHP, "apache" or "nginx". Empty when none.
QString appToStop(const QStringList &runningNames, const QString &softname, bool softnameIsDefaultPhp);

} // namespace pagemodel
