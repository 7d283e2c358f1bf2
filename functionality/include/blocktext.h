#pragma once
// Long text made of numbered blocks (rows of values, a block of a few
// thousand rows each), formatted on worker threads ahead of the writer and
// written to the stream in block order while the next blocks are formatted:
// the stream gets the very bytes one thread formatting block after block
// would write. At most a fixed number of blocks are formatted ahead, so the
// text in memory stays a few megabytes however long it is.
//
// Thread safety: format is called from several threads at once, each call
// for a block of its own; it must only read what it shares.

#include <cstddef>
#include <functional>
#include <ostream>

namespace railmeas {

// Places the text of block (0 .. blocks - 1) at out, which has room for
// blockRoom characters, and returns the end of the text.
using BlockFormat = std::function<char*(std::size_t block, char* out)>;

// Writes every block to stream in order, formatting them on up to
// mostThreads threads (never more than the usable processors; one, or none
// started: all on the calling thread). False as soon as a write fails.
bool writeBlockText(std::ostream& stream, std::size_t blocks, std::size_t blockRoom, const BlockFormat& format,
                    unsigned mostThreads);

} // namespace railmeas
