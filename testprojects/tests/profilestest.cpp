/*
 * Registers the profile tests in the order they run, ending with the file conversion; being static
 * members, they are passed to runTest directly, without a lambda.
 */
#include "profilestest.h"

namespace railmeas {

void ProfilesTest::run()
{
    writeHeader("ProfilesTest");
    runTest("testScanLineSegmentsEmpty", testScanLineSegmentsEmpty);
    runTest("testScanLineSegmentsSimple", testScanLineSegmentsSimple);
    runTest("testScanLineSegmentsConcave", testScanLineSegmentsConcave);
    runTest("testScanLineSegmentsGlueImperfectlyJoinedEdges", testScanLineSegmentsGlueImperfectlyJoinedEdges);
    runTest("convertProfileCSVToPoints", convertProfileCSVToPoints);
    writeFooter();
}

} // namespace railmeas
