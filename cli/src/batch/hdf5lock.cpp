/*
 * Gives all callers one mutex, created on the first call.
 */
#include "hdf5lock.h"

namespace railmeas {

std::mutex& hdf5Mutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace railmeas
