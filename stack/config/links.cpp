/*
 * Points the folder links "/php" and "/bren_php" at PHP package folders. The targets come from the
 * registry's default PHP records and from the catalogue's marked PHP, and every link passes
 * create_shortcut's plain-name check.
 */
#include "stack/config/links.h"

#include "platform/platform.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/paths.h"
#include "stack/registry.h"

namespace links {

bool create_shortcut(const QString &target, const QString &link)
{
    if (!paths::isPlainName(target) || !paths::isPlainName(link))
        return false;
    // The link sits beside its target, so a relative target keeps it right
    // when the whole installation moves.
    return platform::makeDirLink(rootPath + "/" + link, target);
}

bool linkDefaultPhp()
{
    const QJsonObject php = registry::lastDefault(QStringLiteral("php"));
    return create_shortcut(json::str(php, "name"), json::str(php, "group_type"));
}

QString brenPhp()
{
    QString marked;
    // The catalogue marks a PHP entry by bren_php "1", and only the first marked entry is taken.
    for (const QJsonValue &v : json::readObject(appsJsonPath)) {
        const QJsonObject e = v.toObject();
        if (json::str(e, "group_type") == QLatin1String("php") && json::str(e, "bren_php") == QLatin1String("1")) {
            marked = json::str(e, "softname");
            break;
        }
    }
    QString target;
    // Returning inside the loop lets an installed marked PHP win over any default. Otherwise
    // target is overwritten on each match, so the last default PHP record is used, and "" results
    // when neither exists.
    for (const QJsonObject &r : registry::records()) {
        const QString name = json::str(r, "name");
        if (!marked.isEmpty() && name == marked)
            return marked;
        if (json::str(r, "group_type") == QLatin1String("php") && registry::isDefault(r))
            target = name;
    }
    return target;
}

bool create_bren_php() { return create_shortcut(brenPhp(), QStringLiteral("bren_php")); }

} // namespace links
