// libFuzzer target of one of the tool's readers (see toolfuzztargets.h).
#include "toolfuzztargets.h"

#include <cstdlib>

using namespace railmeas;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!pointRowsFuzzBody(data, size))
        std::abort();
    return 0;
}
