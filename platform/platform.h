#pragma once
// The operating-system layer. Each entry stands in for a facility the panel
// expects from its host; tests replace an entry through the seam beside it.
#include <QString>
#include <optional>

namespace platform {

// True when the process may change machine-wide settings (on Linux: euid 0).
bool isAdministrator();
// Test seam: force the answer of isAdministrator(); std::nullopt restores the real test.
void setAdministratorOverride(std::optional<bool> answer);

// The local host name, as pid files named "<host>.pid" use it.
QString hostName();

// The short form of a path; paths have a single form here, so it is unchanged.
QString shortPath(const QString &path);

} // namespace platform
