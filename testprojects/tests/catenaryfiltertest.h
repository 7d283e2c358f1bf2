#pragma once

#include "testsuite.h"

#include <cstdint>

// Runs the filter sub-suites, then the processing of the example signal
// files with the parameters given on the command line.
class CatenaryFilterTest : public TestSuite
{
public:
    CatenaryFilterTest(std::int32_t argc, char** argv) : argc(argc), argv(argv) {}
    void run() override;

private:
    std::int32_t argc;
    char** argv;
};
