#pragma once
// The stop of an app by its pid file, which a row's stop, a restart and the
// package page's stop before a removal or an update share.
#include <QString>

namespace pidstop {

// Kills the process of the description's pid file (when it is provably the
// app's own, runstate::provablyOwnProcess) with its descendants, then
// removes the pid file.
// Only a regular file below the install root (not a link) that holds a pid
// number or nothing is taken as the pid file; anything else is left as it
// is, with a line that says so. True when the pid file was there and is
// gone now.
bool killAppByPidFile(const QString &softname);

} // namespace pidstop
