#include "distancecalculatortest.h"

void DistanceCalculatorTest::run()
{
    writeHeader("DistanceCalculatorTest");
    writeFooter();
}
