#pragma once
// A whole-signal pass of a chain of centred window filters cut into parts
// that run on threads of their own.
//
// An output of such a chain depends only on the samples within the chain's
// reach (the sum of the windows' half lengths) around it, and its windows
// shrink only at the ends of the signal. So each part, and each block of it,
// is filtered from its own outputs' samples and reach samples on either side
// (clipped at the ends of the signal) by filters of its own: every value is
// the very one a single pass gives, bit for bit, however the signal is cut.
// Each part's thread writes its own outputs, so it is also the first to touch
// their pages of an uninitialised buffer.

#include <cstddef>
#include <functional>

namespace railmeas {

// The parts for n samples of a chain that reaches this far: at most allowed
// (at least 1, never more than the samples); 0 for one per usable processor,
// but then no part shorter than a minimum that keeps a thread worth its start
// and the margins small against the part.
std::size_t signalParts(unsigned allowed, std::size_t n, std::size_t reach);

// Calls filterBlock(part, from, to) for the outputs from .. to - 1 of every
// block of at most block samples of parts parts that cut 0 .. n - 1 evenly;
// the blocks of a part in order, on the part's thread (part 0 on the calling
// thread). Returns when every part is done; filterBlock must not throw.
void filterInParts(std::size_t n, std::size_t parts, std::size_t block,
                   const std::function<void(std::size_t part, std::size_t from, std::size_t to)>& filterBlock);

} // namespace railmeas
