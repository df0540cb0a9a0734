#pragma once
// A pid namespace of a test's own, where the test can have the kernel hand
// out a process id again (through ns_last_pid), as a machine does in time:
// the test function's row runs again in a child program inside it, whose
// first process reaps what ends there.
#include <QString>

namespace pidns {

// True in the run inside such a namespace.
bool inside();

struct Run
{
    bool skipped = false; // the machine refuses the namespace; output says why
    bool passed = false;
    QString output;
};
// Runs the current test function's current row again inside a namespace
// of its own and waits for it.
Run runCurrentTestInside();

// Has the next process made in this namespace get pid; false when refused.
bool handOutNext(qint64 pid);

} // namespace pidns

// Runs the rest of the test function only inside its own pid namespace:
// outside, it runs the row there and takes over its verdict.
#define RUN_IN_OWN_PID_NAMESPACE()                                                                                     \
    do {                                                                                                               \
        if (!pidns::inside()) {                                                                                        \
            const pidns::Run run = pidns::runCurrentTestInside();                                                      \
            if (run.skipped)                                                                                           \
                QSKIP(qPrintable(run.output));                                                                         \
            QVERIFY2(run.passed, qPrintable(run.output));                                                              \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
