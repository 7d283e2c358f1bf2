#pragma once

#include "testsuite.h"

class DistanceCalculatorTest : public TestSuite
{
public:
    void run() override;
};
