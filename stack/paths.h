#pragma once
// Checks on names and paths taken from downloaded data.
#include <QByteArray>
#include <QString>

namespace paths {
// A single folder or file name: not empty, no separator (nor a drive's ":"), not "." or "..".
bool isPlainName(const QString &name);
// True when path (absolute, or relative to rootPath) lies inside base after
// "." and ".." are resolved. base itself does not count as inside. As text
// only: it lets a link through, so it never decides a write or a removal
// by a name from outside text (isInsideRoot below does).
bool staysUnder(const QString &base, const QString &path);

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
// A ".." is taken where the system takes it, after the links before it;
// one in the missing tail cannot be, and makes the answer false.
bool resolvesInside(const QString &base, const QString &path, Self self = Self::Outside);

// The one rule for a path that outside text names (a package description,
// the catalogue, a registry record): it may be written, deleted, read or run
// only when resolvesInside(rootPath, path, self) holds, its real location
// below the install root. No textual check decides any of that.
bool isInsideRoot(const QString &path, Self self = Self::Outside);
// The same of an absolute path as the folders name it, in bytes.
bool isInsideRoot(const QByteArray &path, Self self = Self::Outside);
// The same rule for an operation on the name itself, which follows no link
// standing there (a file replaced by a rename, a name deleted): the folder
// the name stands in lies inside the install root by that rule (the root
// itself counts), and the name is a plain one.
bool standsInsideRoot(const QString &path);
// The same rule against another base than the install root (the self-update
// works on the root it is given).
bool standsInside(const QString &base, const QString &path);
// The line that says a path was refused by that rule.
QString refusedLine(const QString &path);

// True for a folder the program itself keeps at the install root's top
// ("zelvo", "packages", "www", and the links "php" and "bren_php"): never a
// package's folder.
bool isRootFolder(const QString &name);
// Why rootPath + "/" + softname cannot be a package's folder, as the end of
// a line ("... was not removed: <why>."); empty when it can: softname is one
// plain name, not one of the root's own folders, and the folder, when it
// stands, lies below the root by its real location, neither one of the
// root's own folders nor inside one.
QString packageFolderProblem(const QString &softname);
// rootPath + "/" + softname, or empty when it cannot be a package's folder.
QString packageFolder(const QString &softname);
} // namespace paths
