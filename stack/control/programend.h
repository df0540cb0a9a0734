#pragma once
// How the program ends, whichever way it takes (a signal, Quit, the window's
// close, a start-up that goes no further): nothing that runs on a thread of
// its own may go on while the program's objects and statics are destroyed.
// A network thread would read the default locale as it builds a request's
// headers, a worker job the files and objects it was given.
namespace programend {

// Cuts every transfer, destroys every network access manager (which ends its
// network thread) and raises the cancel flag of every worker job, then waits
// until each job has returned. GUI thread only; the objects that held a
// transfer or a manager must not use it afterwards.
void finishThreads();

// finishThreads, the single-instance guards released, and the process ends
// with code, without returning to the caller.
[[noreturn]] void exitNow(int code);

} // namespace programend
