#pragma once
// How many processors this process may run on: the one count behind every
// "one per processor" default of the library, the tool and the Python
// package.

namespace railmeas {

// The processors the affinity mask allows (so that a run under taskset uses
// what it was given), at least 1.
unsigned usableProcessors();

} // namespace railmeas
