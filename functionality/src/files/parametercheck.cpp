/*
 * Checks numeric parameters against bounds and throws a ParameterError for a value outside them.
 * The message shows the caller's name for the parameter, while the exception itself carries the
 * library's name. Message text is built only after a check has failed.
 */
#include "parametercheck.h"
#include "parameterrules.h"

#include "valuetext.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace railmeas {

std::string userName(ParameterNames names, const char* library)
{
    // Names are compared by content and the first match wins; a parameter without an entry keeps
    // its library name.
    for (const ParameterName& name : names)
        if (std::strcmp(name.library, library) == 0)
            return name.user;
    return library;
}

ParameterError::ParameterError(std::string parameter, const std::string& message)
    : std::invalid_argument(message), m_Parameter(std::move(parameter))
{
}

std::string messageValue(double value)
{
    char text[MAX_VALUE_TEXT_LENGTH];
    // formatValue returns the end of the text it wrote, so the string is made from that range and
    // needs no terminator.
    return std::string(text, formatValue(text, value));
}

namespace {

[[noreturn]] void refuse(const char* parameter, const std::string& message)
{
    throw ParameterError(parameter, message);
}

} // namespace

void requireAbove(double value, double bound, ParameterNames names, const char* parameter)
{
    // The bound itself is refused, and so is infinity although it compares greater: with bound 0,
    // 0 fails and 0.001 passes.
    if (!std::isfinite(value) || !(value > bound))
        refuse(parameter, userName(names, parameter) + " must be a number greater than " + messageValue(bound) +
                              " (given: " + messageValue(value) + ")");
}

void requireAtLeast(double value, double bound, ParameterNames names, const char* parameter)
{
    if (!std::isfinite(value) || !(value >= bound))
        refuse(parameter, userName(names, parameter) + " must be a number of " + messageValue(bound) +
                              " or more (given: " + messageValue(value) + ")");
}

void requireFinite(double value, ParameterNames names, const char* parameter)
{
    if (!std::isfinite(value))
        refuse(parameter, userName(names, parameter) + " must be a finite number (given: " + messageValue(value) + ")");
}

void requireBelow(double low, double high, ParameterNames names, const char* lowParameter, const char* highParameter,
                  bool infiniteAllowed)
{
    const bool usable = infiniteAllowed || (std::isfinite(low) && std::isfinite(high));
    // Negating the comparison refuses a NaN even when infiniteAllowed skips the finiteness test.
    // Then minus infinity and 5 pass, but 5 and 5 do not. The error is filed under lowParameter
    // whichever value is at fault.
    if (!usable || !(low < high))
        refuse(lowParameter, userName(names, lowParameter) + " must be a number below " +
                                 userName(names, highParameter) + " (given: " + messageValue(low) + " and " +
                                 messageValue(high) + ")");
}

void requireCount(std::int64_t value, std::int64_t first, std::int64_t last, const char* things,
                  ParameterNames names, const char* parameter)
{
    // Both ends are allowed. For 1 to 8 "samples", 9 gives "must be 1 to 8 samples (given: 9)"; an
    // empty things adds no extra space.
    if (value < first || value > last)
        refuse(parameter, userName(names, parameter) + " must be " + std::to_string(first) + " to " +
                              std::to_string(last) + (*things != '\0' ? " " : "") + things + " (given: " +
                              std::to_string(value) + ")");
}

} // namespace railmeas
