#pragma once
// How many processors this process may run on: the one count behind every
// "one per processor" default of the library, the tool and the Python
// package; and work shared out among threads in runs.

#include <cstddef>
#include <functional>
#include <vector>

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

// Makes the pages of bytes at memory present and writable, shared out among
// up to threads threads (0: one per usable processor), so that a large fresh
// buffer's page faults are taken in parallel rather than one by one by the
// thread that fills it next. The contents stay as they are; a range below a
// few megabytes, or a system that cannot, is left alone. Thread-safe.
void prefaultInParallel(void* memory, std::size_t bytes, unsigned threads = 0);

// values.resize(size), with the room it grows into prefaulted in parallel
// first: the same values, the page faults off the calling thread.
template <typename T>
void resizePrefaulted(std::vector<T>& values, std::size_t size, unsigned threads = 0)
{
    if (size > values.size()) {
        values.reserve(size);
        prefaultInParallel(values.data() + values.size(), (size - values.size()) * sizeof(T), threads);
    }
    values.resize(size);
}

} // namespace railmeas
