/*
 * Runs the check macros inside a child process, because a failed check prints a report to standard
 * output and ends its process with exit code 6. runInChild hands back the exit code and the text
 * of both output streams. reportOf then splits that text at the location frame, so that the
 * message can be compared exactly while the line number, which moves with edits, is matched by a
 * pattern.
 */
#include "checks.h"

#include "childprocess.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace railmeas {

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// The report of a failed check written on a known line, with the frame
// " at <file>:<line>\n" split off.
struct Report
{
    std::string body;
    std::string location;
};

Report reportOf(const ChildResult& r)
{
    // Searching from the end keeps an earlier " at " in the message part. Output without a frame
    // gives an empty location, which the pattern in the table test rejects.
    const auto at = r.out.rfind(" at ");
    if (at == std::string::npos)
        return {r.out, ""};
    return {r.out.substr(0, at), r.out.substr(at)};
}

std::string here(int line)
{
    return std::string(" at ") + __FILE__ + ":" + std::to_string(line) + "\n";
}

TEST(Checks, PassingChecksPrintNothingAndContinue)
{
    const ChildResult r = runInChild([] {
        std::vector<int> data{1, 2};
        CHECK(data.size() == 2);
        CHECK_EQUAL(2, data.size());
        CHECK_EQUAL(1.5, 1.5);
        CHECK_CLOSE(1.0, 1.0, 1e-6);
        // A NaN on either side counts as close: a difference of NaN is not greater than the
        // tolerance.
        CHECK_CLOSE(nan, 3.0, 1e-6);
        CHECK_CLOSE(3.0, nan, 1e-6);
        CHECK_CLOSE(1.0, 1.0 + 1e-6, 1e-6); // strictly greater fails, equal passes
        CHECK_NAN(nan);
        CHECK_MESSAGE(true, "never shown");
    });
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
}

struct FailingCase
{
    const char* name;
    std::function<void()> body; // runs the failing check
    std::string expectedBody;
};

TEST(Checks, FailureReportsBodyLocationAndExitCode6)
{
    // Outside the parentheses stands the source text of the arguments, inside them their values
    // with six significant digits, so 7.416666666 reads 7.41667 there.
    const std::vector<FailingCase> cases = {
        {"CHECK", [] { bool isExtreme = true; CHECK(!isExtreme); },
         "Condition failed: !isExtreme"},
        {"CHECK_EQUAL int/size",
         [] { std::vector<int> data{1, 2}; CHECK_EQUAL(0, data.size()); },
         "Not equal: 0 = data.size() (0 != 2)"},
        {"CHECK_EQUAL negative literal", [] { CHECK_EQUAL(-5, 11); },
         "Not equal: -5 = 11 (-5 != 11)"},
        {"CHECK_EQUAL doubles", [] { CHECK_EQUAL(1.5, 7.416666666); },
         "Not equal: 1.5 = 7.416666666 (1.5 != 7.41667)"},
        {"CHECK_EQUAL NaN against NaN", [] { CHECK_EQUAL(nan, nan); },
         "Not equal: nan = nan (nan != nan)"},
        {"CHECK_CLOSE", [] { CHECK_CLOSE(1.0, 1.1, 1e-6); },
         "Numbers are not close, expected 1 != 1.1 within 1e-06"},
        {"CHECK_NAN", [] { CHECK_NAN(15.0); },
         "Number is not a NaN: 15"},
        {"CHECK_NAN int", [] { CHECK_NAN(15); },
         "Number is not a NaN: 15"},
        {"CHECK_MESSAGE", [] { CHECK_MESSAGE(1 == 2, "profiles are not the same"); },
         "profiles are not the same"},
    };
    for (const FailingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = runInChild([&] {
            // The unfinished progress line shows that the report follows on the same line, with no
            // line end put in between.
            std::cout << " * testSomething ... ";
            c.body();
        });
        EXPECT_EQ(6, r.exitCode);
        EXPECT_EQ("", r.err);
        const Report report = reportOf(r);
        EXPECT_EQ(std::string(" * testSomething ... ") + c.expectedBody, report.body);
        // The exact line is shown by HelperCheckReportsHelperLine; here the frame.
        EXPECT_TRUE(std::regex_match(report.location, std::regex(" at .*checks_test\\.cpp:[0-9]+\n")))
            << report.location;
        EXPECT_EQ('\n', r.out.back());
    }
}

// A check inside a shared helper reports the helper's line, whatever test
// calls it.
void helperThatFails(int value)
{
    // HELPER_CHECK_LINE is counted back from its own line, so this check must stay exactly two
    // lines above it; a line put between them makes the constant wrong.
    CHECK_EQUAL(0, value);
}
constexpr int HELPER_CHECK_LINE = __LINE__ - 2;

TEST(Checks, HelperCheckReportsHelperLine)
{
    for (int value : {1, 2}) {
        const ChildResult r = runInChild([&] { helperThatFails(value); });
        EXPECT_EQ(6, r.exitCode);
        EXPECT_EQ("Not equal: 0 = value (0 != " + std::to_string(value) + ")" + here(HELPER_CHECK_LINE), r.out);
    }
}

TEST(Checks, OutputBeforeTheFailureStaysInFront)
{
    const ChildResult r = runInChild([] {
        std::cout << "first line" << std::endl;
        CHECK(false);
    });
    EXPECT_EQ(6, r.exitCode);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(0u, r.out.rfind("first line\nCondition failed: false at ", 0)) << r.out;
}

} // namespace

} // namespace railmeas
