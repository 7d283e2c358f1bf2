// Prefaulting large buffers in parallel: the pages become present, and no
// byte changes.
#include "processors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace railmeas {

namespace {

// How many of the pages of [memory, memory + bytes) are present.
std::size_t presentPages(const void* memory, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> present((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(memory), bytes, present.data()) != 0)
        return 0;
    std::size_t n = 0;
    for (const unsigned char p : present)
        n += p & 1;
    return n;
}

} // namespace

// A fresh mapping, prefaulted from an unaligned start to an unaligned end on
// several threads: every whole page inside is present, none outside, and the
// memory still reads as zeros; a small range is left to its first use.
TEST(PrefaultInParallel, MakesTheWholePagesPresentAndLeavesTheBytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = 64 << 20;
    auto* memory = static_cast<unsigned char*>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, memory);
    // Small pages, so that a fault brings in one page and no more.
    madvise(memory, bytes, MADV_NOHUGEPAGE);
    ASSERT_EQ(0u, presentPages(memory, bytes));

    prefaultInParallel(memory, 1 << 20, 4); // below the least prefaulted
    EXPECT_EQ(0u, presentPages(memory, bytes));

    prefaultInParallel(memory + 100, bytes - 200, 5);
    EXPECT_EQ(0u, presentPages(memory, page));                        // the first page is only partly inside
    EXPECT_EQ(0u, presentPages(memory + bytes - page, page));         // so is the last
    EXPECT_EQ(bytes / page - 2, presentPages(memory + page, bytes - 2 * page));
    bool zeros = true;
    for (std::size_t i = 0; i < bytes; i += 4093)
        zeros = zeros && memory[i] == 0;
    EXPECT_TRUE(zeros);
    munmap(memory, bytes);
}

// Growing a vector that holds values: they stay, the new ones are zeros,
// as with resize.
TEST(PrefaultInParallel, ResizeKeepsTheValuesAndAddsZeros)
{
    for (const std::size_t grown : {std::size_t(10), std::size_t(3) << 20}) {
        std::vector<double> values(1000);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = double(i) + 0.5;
        resizePrefaulted(values, grown);
        ASSERT_EQ(grown, values.size());
        bool kept = true;
        for (std::size_t i = 0; i < grown; ++i)
            kept = kept && values[i] == (i < 1000 ? double(i) + 0.5 : 0.0);
        EXPECT_TRUE(kept) << grown;
    }
}

} // namespace railmeas
