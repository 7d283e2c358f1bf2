/*
 * Binds two optional limits to command-line options and, in a separate call to be made once the
 * command line is parsed, has them checked and turns a bad one into a usage error.
 */
#include "changelimits.h"

#include "clierrors.h"
#include "numberoption.h"

#include <CLI/CLI.hpp>

namespace railmeas {

namespace {

// Pairs a parameter with its option, so that an error can name what the user typed.
const ParameterName OPTION_NAMES[] = {{STAGGER_CHANGE_LIMIT, "--stagger-change-limit"},
                                      {HEIGHT_CHANGE_LIMIT, "--height-change-limit"}};

} // namespace

void addChangeLimitOptions(CLI::App& command, ChangeLimits& limits)
{
    command.add_option("--stagger-change-limit", limits.stagger,
                       "A support whose stagger changed by more than this (in --unit) is a stagger_change "
                       "finding [default: none]")
        ->transform(numberRule())
        ->type_name("MM");
    command.add_option("--height-change-limit", limits.height,
                       "A support whose height changed by more than this (in --unit) is a height_change "
                       "finding [default: none]")
        ->transform(numberRule())
        ->type_name("MM");
}

void checkChangeLimitOptions(const ChangeLimits& limits)
{
    try {
        checkChangeLimits(limits, OPTION_NAMES);
    } catch (const ParameterError& e) {
        // Only the type changes, the text is kept: a bad limit counts as wrong usage.
        throw UsageError(e.what());
    }
}

} // namespace railmeas
