#pragma once
// Work cut into parts that run on threads of their own.

#include "processors.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace railmeas {

// Parts for n samples: one per processor, but none below minimumPart samples.
inline unsigned partsFor(std::size_t n, std::size_t minimumPart)
{
    const std::size_t processors = usableProcessors();
    return static_cast<unsigned>(std::clamp<std::size_t>(n / minimumPart, 1, processors));
}

// Runs work(first, last) for parts ranges that cut 0 .. n - 1 evenly, each
// on a thread of its own (the first on the calling thread). Returns once all
// are done; the first exception of any part (or of starting a thread) is
// rethrown then.
template <typename Work>
void runInParts(std::size_t n, unsigned parts, const Work& work)
{
    std::vector<std::exception_ptr> failures(parts);
    const auto run = [&](unsigned part) {
        try {
            work(n * part / parts, n * (part + 1) / parts);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts);
    std::exception_ptr notStarted;
    try {
        for (unsigned part = 1; part < parts; ++part)
            threads.emplace_back(run, part);
    } catch (...) {
        notStarted = std::current_exception();
    }
    if (!notStarted)
        run(0);
    for (std::thread& t : threads)
        t.join();
    if (notStarted)
        std::rethrow_exception(notStarted);
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace railmeas
