/*
 * Holds the option builders and file name tests that the commands share, so that an option reads
 * and fails alike wherever it is added. Each builder ties its option to a variable passed by
 * reference, which CLI11 writes during the later parse, so that variable must outlive the parse.
 * The name tests look at the text alone and open no file.
 */
#include "command.h"

#include "printabletext.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <string>

namespace railmeas {

void addOutputDirOption(CLI::App& command, std::string& outputDir)
{
    command
        .add_option("-o,--output-dir", outputDir,
                    "Folder for the outputs, created when missing (default: beside each input)")
        ->check(CLI::Validator(
            [](std::string& path) {
                // The error code overload reports a failed lookup without throwing. A path that
                // does not exist yet passes, since the folder is made later.
                std::error_code error;
                const auto status = std::filesystem::status(path, error);
                if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
                    return printableText(path) + " is a file, not a folder; give a folder for the outputs (one "
                                                 "that does not exist yet is made)";
                // CLI11 takes an empty text as acceptance and any other text as the error to show.
                return std::string();
            },
            "", ""))
        ->type_name("DIR");
}

bool hasSuffix(const std::string& name, const std::string& suffix)
{
    // Without this test the start position below would lie before the beginning of a shorter name.
    if (name.size() < suffix.size())
        return false;
    // For RUN.DAT and .dat the comparison starts at position 3, that is 7 minus 4. The parameters
    // are unsigned char because std::tolower is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    return std::equal(suffix.begin(), suffix.end(), name.end() - std::ptrdiff_t(suffix.size()),
                      [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

bool isToolOutputName(const std::string& name)
{
    for (const char* suffix : {"_filtered.csv", "_turningpoints.csv", "_points.csv", "_distances.csv",
                               "_wear_left.csv", "_wear_right.csv"})
        if (hasSuffix(name, suffix))
            return true;
    return false;
}

void addOutputFormatOption(CLI::App& command, OutputFormat& format)
{
    // The callback maps every text but hdf5 to csv; the IsMember check, which runs before it, is
    // what keeps other words out.
    command
        .add_option_function<std::string>(
            "--format", [&format](const std::string& f) { format = f == "hdf5" ? OutputFormat::hdf5 : OutputFormat::csv; },
            "Result files: text (csv), or one HDF5 file NAME_COMMAND.h5 per input with the arrays, units and "
            "parameters (hdf5) [default: csv]")
        ->check(CLI::IsMember({"csv", "hdf5"}).description(""))
        ->type_name("csv|hdf5");
}

void addDigitsOption(CLI::App& command, ValueDigits& digits)
{
    command
        .add_option_function<std::string>(
            "--digits",
            [&digits](const std::string& text) {
                if (text == "exact") {
                    digits = ValueDigits::exact();
                    return;
                }
                int n = 0;
                // from_chars stops at the first character that does not fit, so the test of end
                // refuses 6x and 6.5. An empty text or an overflow sets error, and 0 and negative
                // numbers fail the range test. digits changes only after all of these pass.
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
                if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > MOST_SIGNIFICANT_DIGITS)
                    throw CLI::ValidationError("--digits", "'" + text + "' is neither a number of digits 1 to " +
                                                               std::to_string(MOST_SIGNIFICANT_DIGITS) + " nor exact");
                digits = ValueDigits{n};
            },
            "Significant digits of the computed values written, 1 to " + std::to_string(MOST_SIGNIFICANT_DIGITS) +
                ", or exact: the shortest text that reads back to the same double. Values passed through (raw "
                "samples, coordinates) are always written so that they read back the same [default: 6]")
        ->type_name("N|exact");
}

} // namespace railmeas
