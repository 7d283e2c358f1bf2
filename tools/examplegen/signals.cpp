#include "examplegen.h"

// Not written yet: no example signals.
bool writeExampleSignals(const std::string&)
{
    return true;
}
