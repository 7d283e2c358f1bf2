#pragma once
// The rules the parameter checks are made of. Each refuses a value with a
// ParameterError whose message names the parameter by the caller's names
// and says the range allowed, the value given in brackets.

#include "parametercheck.h"

#include <cstdint>

namespace railmeas {

// A finite number greater than bound.
void requireAbove(double value, double bound, ParameterNames names, const char* parameter);
// A finite number of bound or more.
void requireAtLeast(double value, double bound, ParameterNames names, const char* parameter);
// A finite number.
void requireFinite(double value, ParameterNames names, const char* parameter);
// low below high; both finite unless infiniteAllowed.
void requireBelow(double low, double high, ParameterNames names, const char* lowParameter,
                  const char* highParameter, bool infiniteAllowed = false);
// A whole number of things from first to last (such as "samples"; "" for a plain count).
void requireCount(std::int64_t value, std::int64_t first, std::int64_t last, const char* things,
                  ParameterNames names, const char* parameter);

// A number as messages write it: six significant digits, as the value texts.
std::string messageValue(double value);

} // namespace railmeas
