/*
 * Runs the filter suites in turn, each as a local in its own block so that it is destroyed before
 * the next one starts, then passes the stored command line on to the example signal files.
 */
#include "catenaryfiltertest.h"

#include "filterexamplesignalfiles.h"

namespace railmeas {

void CatenaryFilterTest::run()
{
    writeHeader("CatenaryFilterTest");
    {
        RemoveDistantValuesFilterTest suite;
        suite.run();
    }
    {
        ExtremaFinderTest suite;
        suite.run();
    }
    {
        MedianFilterTest suite;
        suite.run();
    }
    {
        AverageFilterTest suite;
        suite.run();
    }
    {
        CatenaryStaggerFilterTest suite;
        suite.run();
    }
    {
        CatenaryOverHeadWireFilterTest suite;
        suite.run();
    }
    {
        FilterExampleSignalFiles examples(argc, argv);
        examples.run();
    }
    writeFooter();
}

} // namespace railmeas
