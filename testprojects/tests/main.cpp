/*
 * Runs the four suites one after another, each in its own block so that it is destroyed before the
 * next one starts; only the last receives the command-line arguments.
 */
#include "catenaryfiltertest.h"
#include "distancecalculatortest.h"
#include "powerprofilewearcalculatortest.h"
#include "profilestest.h"

#include <iostream>

using namespace railmeas;

int main(int argc, char** argv)
{
    {
        ProfilesTest suite;
        suite.run();
    }
    {
        DistanceCalculatorTest suite;
        suite.run();
    }
    {
        PowerProfileWearCalculatorTest suite;
        suite.run();
    }
    {
        CatenaryFilterTest suite(argc, argv);
        suite.run();
    }
    std::cout << "All ok" << std::endl;
    return 0;
}
