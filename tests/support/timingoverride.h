#pragma once
// Shortens timing constants for as long as it lives, then puts back the
// timing that was in force before. Each setter takes effect at once:
//     TimingOverride timing;
//     timing.statusTries(10).waits(2, 20);
#include "stack/timing.h"

class TimingOverride
{
public:
    TimingOverride();
    ~TimingOverride();
    TimingOverride(const TimingOverride &) = delete;
    TimingOverride &operator=(const TimingOverride &) = delete;

    TimingOverride &statusTries(int tries);
    TimingOverride &statusIntervalMs(int ms);
    // The modal wait: ticks of tickMs.
    TimingOverride &waits(int ticks, int tickMs);
    TimingOverride &scriptCapMs(int ms);
    TimingOverride &restartDelayMs(int ms);
    // The rebuild's last wait and the gap after each app it starts again.
    TimingOverride &rebuild(int settleMs, int runAppGapMs);
    TimingOverride &transferIdleMs(int ms);
    TimingOverride &registryQuietMs(int ms);
    TimingOverride &jobEndWaitMs(int ms);
    // How long a server asked to stop by a signal has before it is ended.
    TimingOverride &stopGraceMs(int ms);
    TimingOverride &databaseStopMs(int ms);
    // The quit box's countdown: its seconds last tickMs, it quits after quitAfterMs.
    TimingOverride &quitCountdown(int tickMs, int quitAfterMs);

private:
    TimingOverride &apply();
    const Timing m_saved;
    Timing m_now;
};
