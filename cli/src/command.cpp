/*
 * Defines the options that several commands share, each writing into a variable of the caller that
 * must outlive the parse.
 */
#include "command.h"

#include <CLI/CLI.hpp>

void addOutputDirOption(CLI::App& command, std::string& outputDir)
{
    // The folder must already exist, or the parse fails.
    command.add_option("-o,--output-dir", outputDir, "Folder for the outputs (default: beside each input)")
        ->check(CLI::ExistingDirectory.description(""))
        ->type_name("DIR");
}

void addOutputFormatOption(CLI::App& command, OutputFormat& format)
{
    // Without --format the caller's value stays; IsMember admits only the two names, so "not hdf5"
    // means csv.
    command
        .add_option_function<std::string>(
            "--format", [&format](const std::string& f) { format = f == "hdf5" ? OutputFormat::hdf5 : OutputFormat::csv; },
            "Result files: text (csv), or one HDF5 file NAME_COMMAND.h5 per input with the arrays, units and "
            "parameters (hdf5) [default: csv]")
        ->check(CLI::IsMember({"csv", "hdf5"}).description(""))
        ->type_name("csv|hdf5");
}
