/*
 * Checks the two known scenarios before the circle export, so a mismatch ends the process before
 * any distances are exported.
 */
#include "distancecalculatortest.h"

namespace railmeas {

void DistanceCalculatorTest::run()
{
    writeHeader("DistanceCalculatorTest");
    runTest("testCalcProfilesDistancesTriangle", testCalcProfilesDistancesTriangle);
    runTest("testCalcProfilesDistancesHouse", testCalcProfilesDistancesHouse);
    runTest("computeAndExportCSVOfCircle", computeAndExportCSVOfCircle);
    writeFooter();
}

} // namespace railmeas
