#pragma once
// Value text: a number written exactly as a default-formatted standard stream
// writes it (general notation, six significant digits, "nan", "-nan", "inf",
// "-inf"), without the stream's cost.
//
// Thread safety: works only on its arguments.

#include <cstddef>

namespace railmeas {

// The text a default-formatted standard stream writes for value, placed at
// out; returns the end of the text. out must have room for
// MAX_VALUE_TEXT_LENGTH characters, which may all be written to.
constexpr std::size_t MAX_VALUE_TEXT_LENGTH = 16;
char* formatValue(char* out, double value);

} // namespace railmeas
