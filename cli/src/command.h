#pragma once
// The shape every command of the tool has: it describes itself for the help
// texts, adds its options and arguments, runs over its inputs, and draws the
// picture of each input from the same read-and-compute step as its run. The
// commands are registered in one table (commandline.cpp); the command line
// is a loop over that table.

#include <memory>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

struct BatchReport;
struct PlotOptions;

// The help texts of a command and of its picture under `railmeas plot`.
struct CommandHelp
{
    std::string description;        // one line in the command list
    std::string footer;             // what the command writes, before the exit codes
    std::string pictureDescription; // the line of `railmeas plot NAME`
    std::string picture;            // "NAME_stagger.svg: ..." after "Draws "
};

// Which of the two subcommands the options are added to.
enum class CommandUse
{
    result,  // railmeas NAME
    picture, // railmeas plot NAME: without the options that only shape result files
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
};

// One row of the command table.
struct CommandEntry
{
    const char* name;
    std::unique_ptr<Command> (*make)();
    // Processes input files: has a picture, --summary and --shard.
    bool batch = true;
};

// -o/--output-dir, as every command has it.
void addOutputDirOption(CLI::App& command, std::string& outputDir);

// What the commands that write results write (hdf5output.h).
enum class OutputFormat
{
    csv,
    hdf5,
};

// --format csv|hdf5 of those commands.
void addOutputFormatOption(CLI::App& command, OutputFormat& format);
