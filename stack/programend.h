#pragma once
// How the program ends, whichever way it takes (a signal, Quit, the window's
// close, the countdown, main's return, a start-up that goes no further):
// nothing that runs on a thread of its own may go on while the program's
// objects and statics are destroyed. A network thread would read the default
// locale as it builds a request's headers, a worker job the files and
// objects it was given.
//
// Each transfer, network access manager and worker job has an owner: a
// window, or owner() for what outlives every window (an update check, a
// script run). Owners end what they own as they go: a transfer is cut, a
// manager ends its network thread, a job is cancelled.
#include <functional>

class QObject;

namespace programend {

// The owner of what lives to the program's end without a window of its own.
// GUI thread only; made when first asked for.
QObject *owner();

// How the windows go at the end: set by the window layer (this one knows no
// widgets), run first by finishThreads.
void setWindowsEnd(std::function<void()> end);

// Destroys the windows, then owner() with everything it owns, then waits
// for the worker jobs (a cancelled one ends at its next look at its flag),
// at most timing().jobEndWaitMs. True when every job has returned; false
// when one that ignores its cancel (an unzip inside a large entry) runs on.
bool finishThreads();

// finishThreads, the single-instance guards released, and the process ends
// with code. A job that still runs may use what the statics hold: the
// process then ends without destroying them. Returns only after a test's
// terminator has.
void exitNow(int code);

// main's end once the event loop has returned: finishThreads, and the
// process ends at once (as exitNow) should a job still run. Returns code.
int afterEventLoop(int code);

// For tests: what ends the process instead, told whether the statics may
// be destroyed; once it returns, so do exitNow and afterEventLoop. Empty:
// the system's own.
void setTerminator(std::function<void(int code, bool statics)> terminator);

} // namespace programend
