// railmeas-examplegen DIR: writes the example data the self-test program
// processes when it finds it in its current folder.
#include "examplegen.h"

#include <iostream>

using namespace railmeas;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: railmeas-examplegen DIR" << std::endl;
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = writeExampleSignals(dir);
    ok = writeExampleProfile(dir) && ok;
    ok = writeExampleLine(dir) && ok;
    return ok ? 0 : 1;
}
