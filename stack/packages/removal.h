#pragma once
// Removing an installed package: its folder under the install root (on a
// worker thread), then its registry record and its autostart key.
#include <QString>

#include <functional>

namespace removal {
using Progress = std::function<void(int done, int count)>;

// rootPath + "/" + softname, or empty when softname is not one plain folder
// name: a removal never deletes anything but a package's own folder.
QString packageFolder(const QString &softname);

// Why the package softname (shown as fullname) cannot be removed now, as one
// log line; empty when it can. Nothing may be deleted while the record could
// not be dropped afterwards: the registry exists but cannot be read.
QString refusal(const QString &softname, const QString &fullname);

// Deletes folder one folder at a time: its files in name order, case
// ignored, reporting (i + 1, n) after the i-th of the n files listed there
// was deleted; then each subfolder the same way; then the folder itself.
// Hidden and system entries and links are not listed: they are left for
// removeRemains, so that a link to a folder outside is never walked into.
// What cannot be deleted stays, silently. Runs on a worker thread.
void removeFiles(const QString &folder, const Progress &progress = {});

// Deletes whatever is left of folder, hidden and system entries included,
// and folder itself. A link is removed as a link, never followed.
void removeRemains(const QString &folder);

// Drops the registry member aid and then the settings key fullname (the
// app's autostart key, matched without regard to case; the file is left
// untouched when there is none). False when the registry could not be
// written: then nothing is written at all and the reason has been logged.
bool forget(const QString &aid, const QString &fullname);
} // namespace removal
