#include "examplegen.h"

// Not written yet: no example profile.
bool writeExampleProfile(const std::string&)
{
    return true;
}
