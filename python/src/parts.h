#pragma once
// Work cut into parts that run on threads of their own; a whole-signal pass
// of window filters so cut.
//
// An output of a chain of centred window filters depends only on the
// samples within the chain's reach (the sum of the windows' half lengths)
// around it, and its windows shrink only at the ends of the signal. So each
// part is filtered together with reach samples on either side (clipped at
// the ends of the signal) by a filter of its own, and only its own outputs
// are kept: every value is the very one a single pass gives, bit for bit.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// Parts for n samples: one per processor, but none below minimumPart samples.
inline unsigned partsFor(std::size_t n, std::size_t minimumPart)
{
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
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

// Writes the n values to out[0 ..] part by part, each part's on a thread of
// its own (and so the first touch of out's pages too), and each part in
// stretches of at most STRETCH samples through one buffer that stays in
// use; filterRange(from, to, values) appends the single-pass values of
// samples from .. to - 1, filtered on their own, to values.
constexpr std::size_t STRETCH = 1 << 18;

template <typename FilterRange>
void filterInParts(std::size_t n, std::size_t reach, unsigned parts, double* out, const FilterRange& filterRange)
{
    runInParts(n, parts, [&](std::size_t partFirst, std::size_t partLast) {
        std::vector<double> values;
        for (std::size_t first = partFirst; first < partLast; first += STRETCH) {
            const std::size_t last = std::min(partLast, first + STRETCH);
            const std::size_t from = first > reach ? first - reach : 0;
            const std::size_t to = std::min(n, last + reach);
            values.clear();
            values.reserve(to - from);
            filterRange(from, to, values);
            std::copy(values.begin() + static_cast<std::ptrdiff_t>(first - from),
                      values.begin() + static_cast<std::ptrdiff_t>(last - from), out + first);
        }
    });
}
