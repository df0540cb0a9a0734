#pragma once
// A row's Restart in process mode with a stop clicked while it runs, at one
// of its moments: "at its stop" (the first event served once the old
// server was asked to stop), "in its pause" (1.5 s in, before the start) or
// "at its start" (once the restart's start process runs a new program, the
// new server on its way up).
#include <QString>

class AppControl;

struct RestartClick
{
    bool clicked = false;
    bool offeredStop = false; // the row offered the stop as the click came
};
RestartClick restartWithStopClick(AppControl &ctl, int app, const QString &moment);
