#pragma once
// A call's share of a long input list (--shard K/N), for job arrays: share K
// of N takes every input whose position in the list, counted from 0, leaves
// K when divided by N. The list is the one the call would process whole
// (folders expanded, duplicates removed), so the N shares of the same
// command line cover it exactly once, however the tasks are scheduled, and
// the positions let their summaries be merged back in input order.

#include <cstddef>
#include <string>
#include <vector>

namespace railmeas {

struct Shard
{
    std::size_t index = 0; // K
    std::size_t count = 1; // N; the whole list is share 0/1
};

// Parses "K/N" with 0 <= K < N. Throws UsageError with what to write instead.
Shard parseShard(const std::string& text);

// The positions of the inputs of the share, ascending, out of a list of size.
std::vector<std::size_t> shardPositions(const Shard& shard, std::size_t size);

} // namespace railmeas
