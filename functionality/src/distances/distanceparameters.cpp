/*
 * Refuses out-of-range distance parameters by throwing ParameterError; a value that passes leaves
 * no trace. The checks share no state and may run in any order. Each error carries the fixed
 * parameter key, while its text uses the name userName gives for names.
 */
#include "distanceparameters.h"

#include "distancecalculator.h"
#include "parameterrules.h"

#include <cmath>
#include <limits>
#include <string>

namespace railmeas {

void checkDistanceWindow(std::int64_t precision, ParameterNames names)
{
    // The upper bound is only the engine's integer: said apart, so that the
    // usual mistake reads plainly.
    const std::string given = " (given: " + std::to_string(precision) + ")";
    if (precision < 1)
        throw ParameterError("precision", userName(names, "precision") + " must be at least 1 reference segment" + given);
    // The 64-bit argument lets a value such as 3000000000 arrive whole and be refused here;
    // 2147483647 still passes.
    if (precision > std::numeric_limits<std::int32_t>::max())
        throw ParameterError("precision", userName(names, "precision") + " must be at most " +
                                              std::to_string(std::numeric_limits<std::int32_t>::max()) +
                                              " reference segments" + given);
}

void checkDistanceParts(std::int64_t numParts, ParameterNames names)
{
    requireCount(numParts, 1, MAX_DISTANCE_PARTS, "", names, "numParts");
}

void checkDistanceCenter(double x, double y, ParameterNames names)
{
    // One NaN or infinite coordinate refuses the pair; the message prints both.
    if (!std::isfinite(x) || !std::isfinite(y))
        throw ParameterError("lmsCenter", userName(names, "lmsCenter") + " must be two finite numbers x, y (given: " +
                                              messageValue(x) + " and " + messageValue(y) + ")");
}

} // namespace railmeas
