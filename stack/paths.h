#pragma once
// Checks on names and paths taken from downloaded data.
#include <QByteArray>
#include <QString>

namespace paths {
// A single folder or file name: not empty, no separator (nor a drive's ":"), not "." or "..".
bool isPlainName(const QString &name);
// True when path (absolute, or relative to rootPath) lies inside base after
// "." and ".." are resolved. base itself does not count as inside.
bool staysUnder(const QString &base, const QString &path);
// True when path stays under the install root.
bool underRoot(const QString &path);

// The real location of path with every link resolved, as bytes; empty when
// some part of it is missing or cannot be resolved.
QByteArray realPath(const QByteArray &path);
// True when real, a path with its links resolved, is realBase or lies below it.
bool isWithinReal(const QByteArray &realBase, const QByteArray &real);

// Whether a folder counts as lying inside itself.
enum class Self { Outside, Inside };
// True when path (absolute, or relative to the working folder, as the file
// functions that open it take it) lies inside the folder base once links are
// resolved. base must exist. Of path, the leading names that exist are
// resolved and a missing tail is taken as it stands, so a name about to be
// made can be checked; a link that leads nowhere counts as missing.
bool resolvesInside(const QString &base, const QString &path, Self self = Self::Outside);
} // namespace paths
