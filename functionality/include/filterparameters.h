#pragma once
// The rules for the filters' parameters as users choose them (see
// parametercheck.h): each check throws ParameterError naming the first
// parameter refused by the caller's names; the library names are the
// constructors' argument names. The defaults are the ones of
// catenaryfilter.h.

#include "catenaryfilter.h"
#include "parametercheck.h"

#include <cstdint>

namespace railmeas {

// Window lengths: 1 to MAX_WINDOW_LENGTH samples, the median's odd.
void checkMedianWindowLength(std::int64_t medianWindowLength, ParameterNames names = {});
void checkAverageWindowLength(std::int64_t averageWindowLength, ParameterNames names = {});
// The range filter's bounds: lowExtreme below highExtreme (either may be infinite).
void checkValueRange(double lowExtreme, double highExtreme, ParameterNames names = {});
// The windows, then maximumDistance a finite number above 0 and
// insensitivityRange a finite number of 0 or more.
void checkStaggerParameters(double maximumDistance, double insensitivityRange, std::int64_t medianWindowLength,
                            std::int64_t averageWindowLength, ParameterNames names = {});
// The windows, then minimumDistance and maximumDistance finite numbers, the
// minimum below the maximum.
void checkOverHeadWireParameters(double minimumDistance, double maximumDistance, std::int64_t medianWindowLength,
                                 std::int64_t averageWindowLength, ParameterNames names = {});

} // namespace railmeas
