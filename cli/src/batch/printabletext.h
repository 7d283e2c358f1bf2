#pragma once
// Text of the user's files (names, bad lines) shown safely in messages.
//
// A file name or a malformed line may hold any byte. Written to a terminal as
// it is, a NUL cuts the line short for many readers and an escape sequence
// moves the cursor, recolours or retitles the terminal. Every message the
// tool prints therefore passes through printableText.

#include <string>
#include <string_view>

namespace railmeas {

// text with every byte outside printable text written as \xHH (two lower-case
// hex digits): the control characters 0x00-0x1f and 0x7f, the C1 controls
// U+0080-U+009F, the separators other than the space (U+2028, U+00A0, ...)
// and the invisible marks (bidirectional controls, zero-width characters,
// U+FEFF), and bytes that are not part of valid UTF-8, as the summaries
// spell those. Printable ASCII and valid UTF-8 letters (a name such as
// "Zürich.dat") are kept as they are. Every name the tool shows, on the
// terminal or in the report page, is spelt this way.
std::string printableText(std::string_view text);

// The same for a text of several lines: the line ends are kept.
std::string printableLines(std::string_view text);

// Why unit cannot name the unit of values printed with it, or "" when it
// can: it is empty, or it holds a control character (a line end would
// break the line it is printed in). The rule of the tool's --unit and of
// Python's unit arguments.
std::string unitProblem(std::string_view unit);

} // namespace railmeas
