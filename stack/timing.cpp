/*
 * Holds the single process-wide Timing, which keeps its defaults until setTestTiming replaces it
 * whole.
 */
#include "stack/timing.h"

namespace {
Timing g_timing;
}

const Timing &timing() { return g_timing; }
void setTestTiming(const Timing &t) { g_timing = t; }
