#include "processorcount.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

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

} // namespace railmeas
