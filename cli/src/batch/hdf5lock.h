#pragma once
// The HDF5 library is used as Debian builds it, without its thread-safe
// option: every call into it, reading or writing, holds this one lock.

#include <mutex>

namespace railmeas {

std::mutex& hdf5Mutex();

} // namespace railmeas
