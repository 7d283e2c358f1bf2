#pragma once

namespace railmeas {
// The command line of railmeas: its subcommands, their options and help
// texts, and the exit-code policy (0 done, 1 a file could not be processed,
// 2 the command line cannot work).

// Parses the arguments, runs the chosen subcommand and returns the exit code.
int runCommandLine(int argc, const char* const* argv);

} // namespace railmeas
