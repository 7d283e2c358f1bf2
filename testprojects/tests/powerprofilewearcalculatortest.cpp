/*
 * Registers the suite's tests under their names, between the header and the footer. The test
 * bodies sit in the class definition, so a new test needs an entry here as well, or it is not run
 * by this suite.
 */
#include "powerprofilewearcalculatortest.h"

namespace railmeas {

void PowerProfileWearCalculatorTest::run()
{
    writeHeader("PowerProfileWearCalculatorTest");
    // The tests are non-static members, so each is wrapped in a lambda that captures this.
    runTest("testSetInterleavedPoints", [this] { testSetInterleavedPoints(); });
    runTest("testSetNonInterleavedPoints", [this] { testSetNonInterleavedPoints(); });
    runTest("testSetNonMonotonousPoints", [this] { testSetNonMonotonousPoints(); });
    runTest("testSetNaNPoints", [this] { testSetNaNPoints(); });
    runTest("testWindowPoints", [this] { testWindowPoints(); });
    runTest("testfirstPointPast", [this] { testfirstPointPast(); });
    runTest("testhorizEdge", [this] { testhorizEdge(); });
    runTest("testCenterPoint", [this] { testCenterPoint(); });
    runTest("testCenterLine", [this] { testCenterLine(); });
    runTest("testLineSinCos", [this] { testLineSinCos(); });
    runTest("testLineBent", [this] { testLineBent(); });
    runTest("testDistPointLine", [this] { testDistPointLine(); });
    runTest("testStraightSegment", [this] { testStraightSegment(); });
    writeFooter();
}

} // namespace railmeas
