#pragma once
// Deleting folder trees: the walk through a package's folder at its
// removal, the sweep of what that walk leaves, and the taking back of what a
// cut extraction made. They stand among the basics, apart from the package
// removal, because the self-update sweeps its aside folder with
// removeRemains too.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace removal {
using Progress = std::function<void(int done, int count)>;

// Both walks below go by the names' bytes as the folders list them, relative
// to open folders, so a name that is no valid text and a tree deeper than
// the system's path limit go too; a link is never followed.

// Deletes folder one folder at a time: its files in name order, case
// ignored, reporting (i + 1, n) after the i-th of the n files listed there
// was deleted; then each subfolder the same way; then the folder itself.
// Hidden and system entries and links are not listed: they are left for
// removeRemains. What cannot be deleted stays, silently. Runs on a worker
// thread.
void removeFiles(const QString &folder, const Progress &progress = {});

// What removeRemains could not delete: the first place that refused (a
// folder that cannot be written, or the entry itself), and how many others.
struct Leftovers
{
    QString path; // empty: everything went
    QString reason;
    int more = 0;
};
// Deletes whatever is left of folder, hidden and system entries included,
// and folder itself. A link is removed as a link.
Leftovers removeRemains(const QString &folder);

// Takes back what an extraction made (archive::Result::made): each path, a
// real path as bytes, goes, a folder with all below it and anything else as
// itself, the last made first. A path that no longer lies below the install
// root by that same way (a link put in on it since) is left alone. Runs on a
// worker thread.
void removeMade(const QList<QByteArray> &made);

} // namespace removal
