#pragma once
// Timing constants of the panel. Production keeps these values; tests
// shorten them through setTestTiming() so that a wait does not take a minute.
struct Timing
{
    int statusTries = 151; // status polls after a start, stop or restart
    int statusIntervalMs = 100; // pause between two polls
    int waitTicks = 60; // ticks of the modal wait on downloadBusy
    int tickMs = 1000; // length of one tick
    int scriptCapMs = 30000; // how long a first-run install script is waited for
    int restartDelayMs = 2000; // pause between the end of a self-update and its restart message
    int rebuildSettleMs = 5000; // the busy overlay stays this long after a rebuild's last start
    int runAppGapMs = 2000; // pause after each app started again after a rebuild
    int registryQuietMs = 500; // a registry read empty or cut short is decided once it has been quiet this long
    int transferIdleMs = 30000; // a transfer without a received byte for this long fails
    int jobEndWaitMs = 5000; // the program's end waits this long for worker jobs that ignore their cancel
    int quitTickMs = 1000; // one second of the quit box's countdown
    int quitAfterMs = 10500; // the unanswered quit box quits after this long
    int stopGraceMs = 10000; // a server asked to stop by a signal is ended for good after this long
    // A database asked to stop is never ended by force: it may be flushing
    // its buffers. Its stop is waited for this long before the wait says
    // that it still runs (a service manager gives one as long).
    int databaseStopMs = 900000;
};

const Timing &timing();
void setTestTiming(const Timing &t);
