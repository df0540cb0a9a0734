#pragma once
// The stop of an app by its pid file, which a row's stop, a restart and the
// package page's stop before a removal or an update share.
#include <QString>

namespace pidstop {

// Kills the process of the description's pid file (when it is provably the
// app's own, runstate::provablyOwnProcess) with its descendants, then
// removes the pid file, unless it holds no number while the app's own
// programs run (runstate::stale): their server has yet to write it.
// Only a regular file below the install root (not a link) that holds a pid
// number or nothing is taken as the pid file; anything else is left as it
// is, with a line that says so. True when the pid file was there and was
// acted on (the caller's wait tells whether the server ended); false when
// there was none, it could not be read, or its process could not be killed.
bool killAppByPidFile(const QString &softname);

} // namespace pidstop
