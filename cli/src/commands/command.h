#pragma once
// The shape every command of the tool has: it describes itself for the help
// texts, adds its options and arguments, runs over its inputs, and draws the
// picture of each input from the same read-and-compute step as its run. The
// commands are registered in one table (commandline.cpp); the command line
// is a loop over that table.

#include "commandchoices.h"
#include "valuetext.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace railmeas {


struct BatchReport;
struct PlotOptions;

// The help texts of a command and of its picture under `railmeas plot`.
struct CommandHelp
{
    std::string description;        // one line in the command list
    std::string footer;             // what the command writes, before the exit codes
    std::string pictureDescription; // the line of `railmeas plot NAME`
    std::string picture;            // "NAME_stagger.svg: ..." after "Draws "
    std::string defaultUnit;        // of the input's values: "mm" for channels, "m" for scans and profiles
};

class Command
{
public:
    virtual ~Command() = default;

    virtual CommandHelp describe() const = 0;
    // The options and arguments fill this object; it outlives the parse.
    virtual void addOptions(CLI::App& command, CommandUse use) = 0;
    // Process every input; return the exit code. A UsageError is thrown
    // before any file is touched.
    virtual int run(BatchReport& report) = 0;
    // Draw the picture of every input; return the exit code.
    virtual int plot(const PlotOptions& options, BatchReport& report) = 0;

    // The inputs as parsed; the command line replaces them by the files to
    // process (folders expanded, duplicates dropped) before run or plot.
    virtual std::vector<std::string>& inputs() = 0;
    virtual const std::string& outputDir() const = 0;
    // Whether a file of this name, found in a folder given as input, is one
    // of the command's inputs (and not, for example, one of its outputs).
    virtual bool takesFromFolder(const std::string& fileName) const = 0;
    // For a file found in a folder that the command does not take: a group
    // name ("height recording") when the call should say how
    // many of them it left aside; empty when it passes over them silently.
    virtual std::string leftAsideAs(const std::string&) const { return {}; }
};

// One row of the command table.
struct CommandEntry
{
    const char* name;
    std::unique_ptr<Command> (*make)();
    // Processes input files: has --summary and --shard.
    bool batch = true;
    // Has a picture under `railmeas plot`.
    bool picture = true;
    // Streams: takes - (standard input) as an input, has --stdout and
    // --stdin-limit, and --shard for job arrays. A command whose one output
    // covers all its inputs (the report) has none of these.
    bool streams = true;
};

// -o/--output-dir, as every command has it.
void addOutputDirOption(CLI::App& command, std::string& outputDir);

// Whether name ends with suffix, ignoring the case of ASCII letters.
bool hasSuffix(const std::string& name, const std::string& suffix);

// Whether a .csv file name is one the tool gives its outputs
// (NAME_points.csv, NAME_distances.csv, ...), so a folder walk over
// earlier results does not take them as inputs.
bool isToolOutputName(const std::string& name);

// --format csv|hdf5 of those commands.
void addOutputFormatOption(CLI::App& command, OutputFormat& format);

// --digits N|exact of the commands that write computed values as text: the
// significant digits of those values (values passed through, such as raw
// samples and coordinates, are always written exactly).
void addDigitsOption(CLI::App& command, ValueDigits& digits);

} // namespace railmeas
