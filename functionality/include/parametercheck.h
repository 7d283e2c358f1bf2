#pragma once
// Refusal of a parameter that a user chose. The checks of the filters', the
// distance engines' and the wear calculator's parameters (declared beside
// each) throw ParameterError with a message that names the parameter as the
// caller's users know it and the range allowed: they are the one place where
// each rule is defined, and the tool and the Python package pass the message
// on. The constructors' own preconditions stay what they are, a guard
// against programming errors.
//
// Thread safety: works only on its arguments.

#include <span>
#include <stdexcept>
#include <string>

namespace railmeas {

// A parameter's library name (the name of its argument or member, such as
// "medianWindowLength") and the name the caller's users know it by (an
// option such as "--median-window", an argument such as "median_window").
struct ParameterName
{
    const char* library;
    const char* user;
};

// A caller's names for the parameters; a parameter it does not list is
// called by its library name.
using ParameterNames = std::span<const ParameterName>;

// The name users know the parameter library by.
std::string userName(ParameterNames names, const char* library);

// A parameter outside its allowed range; what() is the whole message.
class ParameterError : public std::invalid_argument
{
public:
    ParameterError(std::string parameter, const std::string& message);
    // The library name of the parameter refused.
    const std::string& parameter() const noexcept { return m_Parameter; }

private:
    std::string m_Parameter;
};

} // namespace railmeas
