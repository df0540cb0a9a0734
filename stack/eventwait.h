#pragma once
// A wait that keeps the event loop running: timers, watchers and clicks are
// served meanwhile, and the thread sleeps in the event dispatcher instead of
// spinning. Returns once ms milliseconds have passed (later when a nested
// action started during the wait runs longer).
void waitWithEvents(int ms);
