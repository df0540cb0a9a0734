/*
 * Stops every background thread before the program ends, then releases the instance guards and
 * exits.
 */
#include "stack/control/programend.h"

#include "stack/control/instanceguard.h"
#include "stack/job.h"
#include "stack/net/transfer.h"

#include <cstdlib>

namespace programend {

void finishThreads()
{
    transfer::endAll();
    Job::cancelAllAndWait();
}

void exitNow(int code)
{
    finishThreads();
    InstanceGuard::releaseCurrent();
    // std::exit still runs static destructors, so threads must already be finished here.
    std::exit(code);
}

} // namespace programend
