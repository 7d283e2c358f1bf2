#include "profilestest.h"

void ProfilesTest::run()
{
    writeHeader("ProfilesTest");
    writeFooter();
}
