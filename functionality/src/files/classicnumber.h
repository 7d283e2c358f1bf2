#pragma once
// A number read from text exactly as the formatted extraction of a double
// from a stream in the classic locale reads it, without building a stream:
// leading blanks (space, tab, line feed, vertical tab, form feed, carriage
// return) skipped; then the longest prefix of the form
//   [sign] digits [. digits] [e|E [sign] digits]
// (digits on either side of the point, at least one in all) taken and the
// rest ignored; an exponent mark or sign without digits after it, a number
// beyond the range of double, or no digit at all make the reading fail.
// The value is the correctly rounded double of the prefix, bit for bit the
// stream's.
//
// Thread safety: works only on its arguments.

#include <string_view>

namespace railmeas {

// True when a number could be read; value is then set.
bool classicToDouble(std::string_view text, double& value);
// The same number read at p itself (no blanks skipped): the end of the
// prefix taken, or nullptr when none could be read.
const char* classicNumberAt(const char* p, const char* end, double& value);

// The same through a stream in the classic locale: the reference the fast
// form follows, and its fallback for numbers too small for a normal double.
bool streamToDouble(std::string_view text, double& value);

} // namespace railmeas
