// Proves that an installed railmeas is usable through find_package alone, and
// that it behaves as a guest: its names live in namespace railmeas and its
// macros carry the RAILMEAS_ prefix, so a consumer's own REQUIRE, ASSERT and
// fileName do not clash with anything the headers bring.
#include "railmeas.h"

#include <iostream>
#include <stdexcept>
#include <string>

#define REQUIRE(condition) static_cast<void>(condition)
#define ASSERT(condition) static_cast<void>(condition)
static std::string fileName(const std::string& path) { return path; }
static std::string extension(const std::string& path) { return path; }

int main()
{
    REQUIRE(fileName("x") == extension("x"));
    ASSERT(true);
    try {
        RAILMEAS_REQUIRE(1 + 1 == 3);
    } catch (const std::runtime_error& e) {
        std::cout << e.what() << '\n';
        // Every subsystem is reachable through the umbrella header.
        railmeas::MedianFilter median(3);
        railmeas::C_ProfilesDistanceCalculator calculator;
        char text[railmeas::MAX_VALUE_TEXT_LENGTH];
        const bool formatted = std::string(text, railmeas::formatValue(text, 0.5)) == "0.5";
        return railmeas::fileName("a/b/c.txt") == "c.txt" && formatted ? 0 : 1;
    }
    return 1;
}
