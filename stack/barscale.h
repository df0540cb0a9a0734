#pragma once
// Progress bars count in int; sizes are 64-bit. One scale maps a count and
// its total onto a bar, and a worker's reports are thinned to what shows.
#include <QtGlobal>

namespace bar {

struct Steps
{
    int value = 0;
    int maximum = 0;
};

// The count (bounded to 0 .. total) and the total in the bar's range: past
// it both are shown in coarser units alike. A total not known (0 or less)
// gives 0 and 0, the busy bar.
Steps scale(qint64 value, qint64 total);

// Passes the steps of a running count on only when they show something new:
// another maximum, or another tenth of a percent.
class Thinning
{
public:
    // True when steps is worth showing after the last steps passed.
    bool pass(const Steps &steps);
    void reset() { m_maximum = -1; }

private:
    int m_maximum = -1;
    int m_permille = -1;
};

} // namespace bar
