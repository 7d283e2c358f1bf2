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

// The shortest text that reads back to the very same double (general
// notation as std::to_chars chooses it: "0.1", "1e+20", "-0", "nan", "inf"),
// placed at out; returns the end of the text. out must have room for
// MAX_SHORTEST_VALUE_TEXT_LENGTH characters.
constexpr std::size_t MAX_SHORTEST_VALUE_TEXT_LENGTH = 32;
char* formatShortestValue(char* out, double value);

} // namespace railmeas
