/*
 * Runs both hand-made scenarios before the CSV export, passing plain static functions because no
 * test needs the suite object.
 */
#include "distancecalculatortest.h"

void DistanceCalculatorTest::run()
{
    writeHeader("DistanceCalculatorTest");
    runTest("testCalcProfilesDistancesTriangle", testCalcProfilesDistancesTriangle);
    runTest("testCalcProfilesDistancesHouse", testCalcProfilesDistancesHouse);
    runTest("computeAndExportCSVOfCircle", computeAndExportCSVOfCircle);
    writeFooter();
}
