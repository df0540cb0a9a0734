#pragma once
// The operating-system layer. Each entry stands in for a facility the panel
// expects from its host; tests replace an entry through the seam beside it.
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// What every program of the tree sets up first, before any thread starts: a
// write past a file-size limit (ulimit -f, a quota) then fails like any other
// write error, so the step that made it fails and says so, instead of the
// signal ending the whole process in the middle of an install.
void setUpProcess();

// True when the process may change machine-wide settings (on Linux: euid 0).
bool isAdministrator();
// Test seam: force the answer of isAdministrator(); std::nullopt restores the real test.
void setAdministratorOverride(std::optional<bool> answer);

// The local host name, as pid files named "<host>.pid" use it.
QString hostName();

// The short form of a path; paths have a single form here, so it is unchanged.
QString shortPath(const QString &path);

// Starts program with arguments (a list, no shell) so that it outlives every
// object of this process; the child inherits the working directory and the
// environment. Returns its process id, or 0 when it could not be started.
qint64 startDetached(const QString &program, const QStringList &arguments);

// The installation's link helper: makes link a symbolic link to target,
// replacing an existing link. Anything else at link (a real folder or file) is
// left alone and the call fails.
bool makeDirLink(const QString &link, const QString &target);

// A shell shortcut file is a symbolic link here.
bool createShellShortcut(const QString &shortcut, const QString &target);
// A shortcut may point nowhere, so its presence is the link's, not the target's.
bool shellShortcutExists(const QString &shortcut);

// Opens the host's services console. This host has none, so nothing opens;
// false says so.
bool openServicesConsole();

} // namespace platform
