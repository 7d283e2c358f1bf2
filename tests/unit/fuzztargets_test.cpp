// Replays the fuzzers' seed corpus as plain tests, so that every build checks
// the properties the fuzz targets guard.
#include "fuzztargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace railmeas {

namespace {

namespace fs = std::filesystem;

const fs::path CORPUS = RAILMEAS_FUZZ_CORPUS_DIR;

template <typename Body>
void replay(const char* target, Body body)
{
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(CORPUS / target)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(body(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())) << entry.path();
        ++count;
    }
    EXPECT_GT(count, 0u) << "no seed inputs in " << (CORPUS / target);
}

TEST(FuzzCorpus, Csv)
{
    replay("csv", csvFuzzBody);
}

TEST(FuzzCorpus, Profile)
{
    replay("profile", profileFuzzBody);
}

} // namespace

} // namespace railmeas
