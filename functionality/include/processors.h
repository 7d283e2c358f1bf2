#pragma once
// How many processors this process may run on: the one count behind every
// "one per processor" default of the library, the tool and the Python
// package; and work shared out among threads in runs.

#include <cstddef>
#include <functional>

namespace railmeas {

// The processors the affinity mask allows (so that a run under taskset uses
// what it was given), at least 1.
unsigned usableProcessors();

// Calls run(part, first, end) for each of parts runs that cut 0 .. count - 1
// into consecutive pieces of about equal size: part 0 on the calling thread,
// the others on threads of their own (or on the calling thread too, after part
// 0, where no thread can be started). Returns when every run is done. run
// must not throw.
void inRuns(std::size_t parts, std::size_t count,
            const std::function<void(std::size_t part, std::size_t first, std::size_t end)>& run);

} // namespace railmeas
