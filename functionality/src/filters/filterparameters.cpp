/*
 * Refuses filter settings that break a rule by throwing ParameterError; a normal return means that
 * the checks passed. The stagger and overhead wire checks reuse the two window checks and then
 * test their own distances. The error carries the parameter's plain name, while its message words
 * that name through userName.
 */
#include "filterparameters.h"

#include "parameterrules.h"

namespace railmeas {

void checkMedianWindowLength(std::int64_t medianWindowLength, ParameterNames names)
{
    // The lower bound is needed beside the parity test: -3 % 2 is -1 in C++, not 0, so parity
    // alone would let negative odd lengths through.
    if (medianWindowLength < 1 || medianWindowLength > MAX_WINDOW_LENGTH || medianWindowLength % 2 == 0)
        throw ParameterError("medianWindowLength",
                             userName(names, "medianWindowLength") + " " + std::to_string(medianWindowLength) +
                                 ": the median window must be an odd number of samples (1, 3, 5, ... up to " +
                                 std::to_string(MAX_WINDOW_LENGTH) + ")");
}

void checkAverageWindowLength(std::int64_t averageWindowLength, ParameterNames names)
{
    // There is no parity test here: an even length is accepted, unlike for the median.
    if (averageWindowLength < 1 || averageWindowLength > MAX_WINDOW_LENGTH)
        throw ParameterError("averageWindowLength",
                             userName(names, "averageWindowLength") + " " + std::to_string(averageWindowLength) +
                                 ": the average window must be 1 to " + std::to_string(MAX_WINDOW_LENGTH) +
                                 " samples");
}

void checkValueRange(double lowExtreme, double highExtreme, ParameterNames names)
{
    requireBelow(lowExtreme, highExtreme, names, "lowExtreme", "highExtreme", true);
}

void checkStaggerParameters(double maximumDistance, double insensitivityRange, std::int64_t medianWindowLength,
                            std::int64_t averageWindowLength, ParameterNames names)
{
    // The first failing check throws, so with several bad settings the median window is reported
    // before the others.
    checkMedianWindowLength(medianWindowLength, names);
    checkAverageWindowLength(averageWindowLength, names);
    requireAbove(maximumDistance, 0, names, "maximumDistance");
    requireAtLeast(insensitivityRange, 0, names, "insensitivityRange");
}

void checkOverHeadWireParameters(double minimumDistance, double maximumDistance, std::int64_t medianWindowLength,
                                 std::int64_t averageWindowLength, ParameterNames names)
{
    checkMedianWindowLength(medianWindowLength, names);
    checkAverageWindowLength(averageWindowLength, names);
    // The two distances are checked against each other only; neither is compared with 0, as the
    // stagger distance is.
    requireBelow(minimumDistance, maximumDistance, names, "minimumDistance", "maximumDistance");
}

} // namespace railmeas
