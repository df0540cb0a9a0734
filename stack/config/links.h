#pragma once
// Folder links under the install root that name a fixed path for a package
// version that can change: "/php", "/bren_php" and one per PHP group.
#include <QString>

namespace links {
// Makes rootPath + "/" + link point at rootPath + "/" + target. Both must be
// plain names; an empty or unsafe name makes nothing. True when made.
bool create_shortcut(const QString &target, const QString &link);
// "/php" to the last default PHP record in member order.
bool linkDefaultPhp();
// The PHP that runs the auto-installer: the catalogue's marked PHP when it is
// installed, else the last default PHP record.
QString brenPhp();
// "/bren_php" to brenPhp().
bool create_bren_php();
} // namespace links
