// libFuzzer target: the CSV reader must give the same lines wherever its
// 1024-byte blocks end.
#include "fuzztargets.h"

#include <cstdlib>

using namespace railmeas;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!csvFuzzBody(data, size))
        std::abort();
    return 0;
}
