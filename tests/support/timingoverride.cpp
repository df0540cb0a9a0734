/*
 * Lets a test change the panel's timing values for its own scope. Construction takes the current
 * timing() both as the values to restore and as the start of the new set. Each setter changes its
 * fields and applies the whole set at once through setTestTiming, and the destructor puts back
 * what was there at construction. Setters return the override so they chain, fields never set keep
 * their constructed values, and an override with no setter called changes nothing.
 */
#include "timingoverride.h"

TimingOverride::TimingOverride() : m_saved(timing()), m_now(timing()) {}

TimingOverride::~TimingOverride() { setTestTiming(m_saved); }

// Every setter ends here, so each change takes effect as soon as it is made, not at the end of a
// chain.
TimingOverride &TimingOverride::apply()
{
    setTestTiming(m_now);
    return *this;
}

TimingOverride &TimingOverride::statusTries(int tries)
{
    m_now.statusTries = tries;
    return apply();
}

TimingOverride &TimingOverride::statusIntervalMs(int ms)
{
    m_now.statusIntervalMs = ms;
    return apply();
}

TimingOverride &TimingOverride::waits(int ticks, int tickMs)
{
    m_now.waitTicks = ticks;
    m_now.tickMs = tickMs;
    return apply();
}

TimingOverride &TimingOverride::scriptCapMs(int ms)
{
    m_now.scriptCapMs = ms;
    return apply();
}

TimingOverride &TimingOverride::restartDelayMs(int ms)
{
    m_now.restartDelayMs = ms;
    return apply();
}

TimingOverride &TimingOverride::rebuild(int settleMs, int runAppGapMs)
{
    m_now.rebuildSettleMs = settleMs;
    m_now.runAppGapMs = runAppGapMs;
    return apply();
}

TimingOverride &TimingOverride::jobEndWaitMs(int ms)
{
    m_now.jobEndWaitMs = ms;
    return apply();
}

TimingOverride &TimingOverride::stopGraceMs(int ms)
{
    m_now.stopGraceMs = ms;
    return apply();
}

TimingOverride &TimingOverride::databaseStopMs(int ms)
{
    m_now.databaseStopMs = ms;
    return apply();
}

TimingOverride &TimingOverride::registryQuietMs(int ms)
{
    m_now.registryQuietMs = ms;
    return apply();
}

TimingOverride &TimingOverride::transferIdleMs(int ms)
{
    m_now.transferIdleMs = ms;
    return apply();
}

TimingOverride &TimingOverride::quitCountdown(int tickMs, int quitAfterMs)
{
    m_now.quitTickMs = tickMs;
    m_now.quitAfterMs = quitAfterMs;
    return apply();
}
