#pragma once
// Numbers given on the command line, read by the rule the readers use for
// the numbers in files (wholeNumber): decimal digits with an optional point
// and exponent, one sign at most; blanks around the number are trimmed, as
// around a field of a file. Hexadecimal, "+-1", "1e400" and text after the
// number are refused with the option named. Counts (window lengths, jobs,
// parts) are decimal digits only, so that "011" is eleven and not octal.
//
// Each is a transform of the option's text: it checks the text and replaces
// it by one the option parser converts to exactly the number read.

#include <CLI/CLI.hpp>

namespace railmeas {

CLI::Validator numberRule();
CLI::Validator countRule();

} // namespace railmeas
