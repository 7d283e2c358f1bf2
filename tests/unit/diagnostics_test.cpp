/*
 * Checks the exact text of the diagnostic banners and messages, where it is written and what
 * happens to the process afterwards. Functions that return text or throw are called directly;
 * those that write to a stream or may end the process run through runInChild, which hands back
 * exit code, signal and both outputs. Errors are expected on standard error, warnings and plain
 * messages on standard output.
 */
#include "diagnostics.h"

#include "childprocess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace railmeas {

namespace {

TEST(Diagnostics, BannersAre78CharactersAndANewline)
{
    const std::string banners[] = {ERROR_BANNER, WARNING_BANNER, CLOSING_BANNER};
    for (const std::string& b : banners) {
        EXPECT_EQ(79u, b.size());
        EXPECT_EQ('\n', b.back());
    }
    // The words before the added stars count too: 11 + 67 and 13 + 65 characters both make 78.
    EXPECT_EQ("**** ERROR " + std::string(67, '*') + "\n", ERROR_BANNER);
    EXPECT_EQ("**** WARNING " + std::string(65, '*') + "\n", WARNING_BANNER);
    EXPECT_EQ(std::string(78, '*') + "\n", CLOSING_BANNER);
}

TEST(Diagnostics, FileNameOf)
{
    const struct { const char* path; const char* name; } cases[] = {
        {"a/b\\c.cpp", "c.cpp"},   // backslash after an earlier forward slash
        {"a\\b/c.cpp", "c.cpp"},
        {"f.cpp", "f.cpp"},        // no separator
        {"dir/", ""},              // ends in a separator
        {"", ""},
        {"/abs/path/x.h", "x.h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, fileNameOf(c.path)) << c.path;
}

TEST(Diagnostics, AssertionMessage)
{
    EXPECT_EQ("Expression \"x > 0\" failed in file f.cpp on line 12.", assertionMessage("x > 0", 12, "src\\lib/f.cpp"));
    EXPECT_EQ("Expression \"x > 0\" failed in file f.cpp on line 12.", assertionMessage("x > 0", 12, "f.cpp"));
    EXPECT_EQ("Expression \"x > 0\" failed in file nodirs on line 7.", assertionMessage("x > 0", 7, "nodirs"));
}

TEST(Diagnostics, RequireThrowsPreconditionErrorWithMessage)
{
    // The constant points at the RAILMEAS_REQUIRE line two below; nothing may be put between them,
    // or the expected message names the wrong line.
    const int line = __LINE__ + 2;
    try {
        RAILMEAS_REQUIRE(1 + 1 == 3);
        FAIL() << "REQUIRE did not throw";
    } catch (const PreconditionError& e) {
        EXPECT_EQ("Expression \"1 + 1 == 3\" failed in file diagnostics_test.cpp on line " + std::to_string(line) + ".",
                  std::string(e.what()));
    }
    EXPECT_NO_THROW(RAILMEAS_REQUIRE(2 > 1));
    // Callers that know only the standard type can catch it as that.
    EXPECT_THROW(RAILMEAS_REQUIRE(false), std::runtime_error);
}

TEST(Diagnostics, ReportAssertionWritesErrorBannerToStderrAndReturnsFalse)
{
    // The returned bool leaves the child as its exit code, 3 for true and 4 for false; neither can
    // be mistaken for the 0 of a body that simply ends.
    const ChildResult r = runInChild([] { std::exit(reportAssertion("x > 0", 12, "a/b/f.cpp") ? 3 : 4); });
    EXPECT_EQ(4, r.exitCode);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(std::string(ERROR_BANNER) + "  expression \"x > 0\" failed on line 12 in file f.cpp\n" + CLOSING_BANNER, r.err);
}

TEST(Diagnostics, LogFunctions)
{
    ChildResult r = runInChild([] { logError("boom", false); });
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(std::string(ERROR_BANNER) + "  boom\n" + CLOSING_BANNER, r.err);

    // With true, logError ends the process itself with code 1; had it returned, the exit after it
    // would give 0.
    r = runInChild([] { logError("Failed to create directory x", true); std::exit(0); });
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ(std::string(ERROR_BANNER) + "  Failed to create directory x\n" + CLOSING_BANNER, r.err);

    r = runInChild([] { logWarning("careful"); });
    EXPECT_EQ(std::string(WARNING_BANNER) + "  careful\n" + CLOSING_BANNER, r.out);
    EXPECT_EQ("", r.err);

    r = runInChild([] { logMessage("plain"); });
    EXPECT_EQ("plain\n", r.out);
}

TEST(Diagnostics, AssertReportsAndAborts)
{
    // The expected text below counts back two lines to this statement, so that distance must stay.
    // The report has to be written before the abort, or the child's standard error would be empty.
    const ChildResult r = runInChild([] { RAILMEAS_ASSERT(1 > 2); });
    EXPECT_EQ(SIGABRT, r.signal);
    EXPECT_EQ(std::string(ERROR_BANNER) + "  expression \"1 > 2\" failed on line " + std::to_string(__LINE__ - 2)
                  + " in file diagnostics_test.cpp\n" + CLOSING_BANNER,
              r.err);
}

} // namespace

} // namespace railmeas
