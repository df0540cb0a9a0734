#pragma once
// The peak resident size of this process so far (VmHWM), in kB; -1 when
// /proc cannot tell. A test reads it before and after a step to bound what
// the step cost at its worst.
#include <QtGlobal>

qint64 peakResidentKb();
