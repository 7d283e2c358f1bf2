#pragma once
// Base of every suite of the self-test program, and the report protocol.

#include <iostream>

namespace railmeas {

class TestSuite
{
public:
    virtual ~TestSuite() = default;
    // Runs the suite's tests in their fixed order and writes the report lines.
    virtual void run() = 0;

protected:
    // " * <name> ... ", the test itself, then "OK". Whatever the test writes
    // lands between the two; a failed check ends the process inside it.
    template <typename Test>
    static void runTest(const char* name, Test&& test)
    {
        std::cout << " * " << name << " ... ";
        test();
        std::cout << "OK" << std::endl;
    }

    static void writeHeader(const char* suiteName) { std::cout << suiteName << std::endl; }
    static void writeFooter() { std::cout << std::endl; }
};

} // namespace railmeas
