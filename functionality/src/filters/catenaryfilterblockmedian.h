#pragma once
// Medians of full windows sliding over a long stretch of a stream, by sorting
// each block of window-length samples once. A window starting inside block j
// holds the tail of block j and the head of block j + 1; each block keeps its
// valid samples as a doubly linked list in sorted order. A step takes the
// leaving sample out of the one list and links the entering one back into the
// other (in the reverse order of taking them out, so each link is restored
// exactly), and the pair of cursors that splits the two lists at the median's
// rank moves by O(1) amortised. The sort is all the O(log window) work there
// is, once per sample.
//
// The values are those of selecting the middle rank of each window's valid
// samples (the mean of the two middle ones for an even count; NaN for none).
// Of equal values this picks by a fixed order in which -0 comes before +0.

#include <cstddef>
#include <cstdint>

namespace railmeas {

// out[i] = the median of the valid samples among x[i] .. x[i + length - 1],
// for i = 0 .. count - 1; x holds count + length - 1 samples. Memory: a few
// arrays of min(length, count + length - 1) entries.
void blockSortedMedians(const double* x, std::uint32_t length, std::size_t count, double* out);

} // namespace railmeas
