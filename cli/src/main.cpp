// railmeas: the library's filters, profiles, distances and wear calculator
// on the user's own recordings and scans.
#include "commandline.h"

using namespace railmeas;

int main(int argc, char** argv)
{
    return runCommandLine(argc, argv);
}
