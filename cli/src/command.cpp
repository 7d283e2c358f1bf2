#include "command.h"

#include <CLI/CLI.hpp>

void addOutputDirOption(CLI::App& command, std::string& outputDir)
{
    command.add_option("-o,--output-dir", outputDir, "Folder for the outputs (default: beside each input)")
        ->check(CLI::ExistingDirectory.description(""))
        ->type_name("DIR");
}
