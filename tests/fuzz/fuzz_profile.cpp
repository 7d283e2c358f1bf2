// libFuzzer target: profile CSV text read and turned into one polyline.
#include "fuzztargets.h"

#include <cstdlib>

using namespace railmeas;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!profileFuzzBody(data, size))
        std::abort();
    return 0;
}
