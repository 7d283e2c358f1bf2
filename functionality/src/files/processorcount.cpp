#include "processorcount.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace railmeas {

unsigned usableProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

void inRuns(std::size_t parts, std::size_t count,
            const std::function<void(std::size_t part, std::size_t first, std::size_t end)>& run)
{
    parts = std::max<std::size_t>(parts, 1);
    const auto firstOf = [&](std::size_t part) { return count * part / parts; };
    std::vector<std::thread> workers;
    try {
        for (std::size_t part = 1; part < parts; ++part)
            workers.emplace_back(run, part, firstOf(part), firstOf(part + 1));
    } catch (const std::system_error&) {
        // The runs no thread took are done below.
    }
    run(0, 0, firstOf(1));
    for (std::size_t part = workers.size() + 1; part < parts; ++part)
        run(part, firstOf(part), firstOf(part + 1));
    for (std::thread& worker : workers)
        worker.join();
}

namespace {

// Buffers below this are prefaulted by their first use: threads would cost
// more than the faults. Each thread takes at least the same.
constexpr std::size_t PREFAULT_LEAST = std::size_t(4) << 20;

} // namespace

void prefaultInParallel(void* memory, std::size_t bytes, unsigned threads)
{
#ifdef MADV_POPULATE_WRITE
    if (memory == nullptr || bytes < PREFAULT_LEAST)
        return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    // The whole pages inside the range: madvise takes page-aligned starts,
    // and the pages at the ends are faulted by their first use.
    const auto start = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) / page * page;
    if (end <= start)
        return;
    const std::size_t pages = (end - start) / page;
    const std::size_t most = threads == 0 ? usableProcessors() : threads;
    const std::size_t parts = std::max<std::size_t>(1, std::min(most, (end - start) / PREFAULT_LEAST));
    inRuns(parts, pages, [&](std::size_t, std::size_t first, std::size_t last) {
        // A kernel without the advice (or memory it refuses) leaves the
        // faults to the first use: nothing is lost.
        (void)madvise(reinterpret_cast<void*>(start + first * page), (last - first) * page, MADV_POPULATE_WRITE);
    });
#else
    (void)memory;
    (void)bytes;
    (void)threads;
#endif
}

} // namespace railmeas
