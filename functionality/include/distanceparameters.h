#pragma once
// The rules for the distance engines' parameters as users choose them (see
// parametercheck.h): each check throws ParameterError naming the parameter
// refused by the caller's names; the library names are the members of
// S_DistanceCalcParameters.

#include "parametercheck.h"

#include <cstdint>

namespace railmeas {

// precision, the window engine's search length: at least 1 and at most
// INT32_MAX reference segments.
void checkDistanceWindow(std::int64_t precision, ParameterNames names = {});
// numParts, when a caller chooses it: 1 to MAX_DISTANCE_PARTS.
void checkDistanceParts(std::int64_t numParts, ParameterNames names = {});
// lmsCenter, the scanner centre: two finite numbers.
void checkDistanceCenter(double x, double y, ParameterNames names = {});

} // namespace railmeas
