#include "powerprofilewearcalculatortest.h"

void PowerProfileWearCalculatorTest::run()
{
    writeHeader("PowerProfileWearCalculatorTest");
    writeFooter();
}
