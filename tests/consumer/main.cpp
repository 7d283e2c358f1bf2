// Proves that an installed railmeas is usable through find_package alone.
#include "railmeas.h"

#include <iostream>
#include <stdexcept>
#include <string>

int main()
{
    try {
        REQUIRE(1 + 1 == 3);
    } catch (const std::runtime_error& e) {
        std::cout << e.what() << '\n';
        // Every subsystem is reachable through the umbrella header.
        MedianFilter median(3);
        C_ProfilesDistanceCalculator calculator;
        char text[MAX_VALUE_TEXT_LENGTH];
        const bool formatted = std::string(text, formatValue(text, 0.5)) == "0.5";
        return fileName("a/b/c.txt") == "c.txt" && formatted ? 0 : 1;
    }
    return 1;
}
