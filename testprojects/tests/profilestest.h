#pragma once

#include "testsuite.h"

class ProfilesTest : public TestSuite
{
public:
    void run() override;
};
