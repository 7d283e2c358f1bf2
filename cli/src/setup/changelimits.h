#pragma once
// The limits of a support's change between two nights as the tool's
// options: --stagger-change-limit and --height-change-limit, defined here
// once for every command that compares nights (compare, report --earlier).

#include "runcomparison.h"

namespace CLI {
class App;
}

namespace railmeas {

// Adds the two options to the command, filling limits.
void addChangeLimitOptions(CLI::App& command, ChangeLimits& limits);

// UsageError naming the option for a limit that is negative, NaN or infinite.
void checkChangeLimitOptions(const ChangeLimits& limits);

} // namespace railmeas
