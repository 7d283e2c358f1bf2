#pragma once

#include "testsuite.h"

class PowerProfileWearCalculatorTest : public TestSuite
{
public:
    void run() override;
};
