#pragma once
// Checks on names and paths taken from downloaded data.
#include <QString>

namespace paths {
// A single folder or file name: not empty, no separator (nor a drive's ":"), not "." or "..".
bool isPlainName(const QString &name);
// True when path (absolute, or relative to rootPath) lies inside base after
// "." and ".." are resolved. base itself does not count as inside.
bool staysUnder(const QString &base, const QString &path);
// True when path stays under the install root.
bool underRoot(const QString &path);
} // namespace paths
