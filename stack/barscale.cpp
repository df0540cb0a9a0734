/*
 * Fits 64-bit counts into an int progress bar by one common right shift, and thins reports to
 * changes in maximum or permille.
 */
#include "stack/barscale.h"

#include <climits>

namespace bar {

Steps scale(qint64 value, qint64 total)
{
    if (total <= 0)
        return {};
    int shift = 0;
    // Total 2^32 needs shift 2, giving 2^30.
    while ((total >> shift) > INT_MAX)
        ++shift;
    return {int(qBound<qint64>(0, value, total) >> shift), int(total >> shift)};
}

bool Thinning::pass(const Steps &steps)
{
    const int permille = steps.maximum > 0 ? int(qint64(steps.value) * 1000 / steps.maximum) : 0;
    if (steps.maximum == m_maximum && permille == m_permille)
        return false;
    m_maximum = steps.maximum;
    m_permille = permille;
    return true;
}

} // namespace bar
