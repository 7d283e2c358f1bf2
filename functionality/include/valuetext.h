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
// The same for a float: the shortest text that reads back to the very same
// float ("0.1" for the float nearest to 0.1).
char* formatShortestValue(char* out, float value);

// How values are written: with a number of significant digits (1 to
// MOST_SIGNIFICANT_DIGITS, 6 being the value text above), or exactly, in
// the shortest text that reads back to the same value of its own type
// (float or double).
constexpr int MOST_SIGNIFICANT_DIGITS = 17;
struct ValueDigits
{
    int significant = 6; // 0: exactly

    static constexpr ValueDigits exact() { return ValueDigits{0}; }
    constexpr bool isExact() const { return significant == 0; }
    friend constexpr bool operator==(ValueDigits, ValueDigits) = default;
};

// value in those digits (general notation, as printf's "%.Ng"), placed at
// out; returns the end of the text. out must have room for
// MAX_SHORTEST_VALUE_TEXT_LENGTH characters. Six digits give formatValue's
// text; a float's exact text is its own shortest one, not its double's.
char* formatValue(char* out, double value, ValueDigits digits);
char* formatValue(char* out, float value, ValueDigits digits);

} // namespace railmeas
