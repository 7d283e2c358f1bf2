#include "catenaryfiltertest.h"

void CatenaryFilterTest::run()
{
    writeHeader("CatenaryFilterTest");
    (void)argc;
    (void)argv;
    writeFooter();
}
