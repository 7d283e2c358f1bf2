// Proves that an installed railmeas is usable through find_package alone.
#include "diagnostics.h"
#include "fileutils.h"

#include <iostream>
#include <stdexcept>

int main()
{
    try {
        REQUIRE(1 + 1 == 3);
    } catch (const std::runtime_error& e) {
        std::cout << e.what() << '\n';
        return fileName("a/b/c.txt") == "c.txt" ? 0 : 1;
    }
    return 1;
}
