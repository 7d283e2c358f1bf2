#include "commandline.h"

#include "clierrors.h"
#include "command.h"
#include "commandtable.h"
#include "filebatch.h"
#include "inputlist.h"
#include "numberoption.h"
#include "outputplan.h"
#include "pictures.h"
#include "printabletext.h"
#include "processors.h"
#include "summaryoptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace railmeas {

#ifndef RAILMEAS_VERSION
#define RAILMEAS_VERSION "unknown"
#endif

namespace {

const char* const EXIT_CODES_FOOTER =
    "Exit codes: 0 everything done, 1 a file could not be read or written (the other files are still\n"
    "processed), 2 the command line cannot work (nothing is touched).\n"
    "Outputs are written under a temporary name and renamed when complete; inputs are never overwritten.\n";

// The options every command has for its batch of inputs; one subcommand is
// chosen per call, so they share this storage.
struct CallOptions
{
    bool recursive = false;
    unsigned jobs = 0; // 0: one per processor
    bool dryRun = false;
    bool toStdout = false;
    std::string unit;
    std::size_t standardInputLimit = BatchOptions().standardInputLimit;
};

void addCallOptions(CLI::App& sub, CallOptions& call, CommandUse use, const std::string& defaultUnit, bool streams)
{
    sub.add_flag("-r,--recursive", call.recursive,
                 "Folders as inputs: the files of their whole tree, the tree mirrored under --output-dir");
    sub.add_option("-j,--jobs", call.jobs, "Files processed side by side, 1 to 1024 [default: one per processor, fewer when the memory "
                   "would not hold them]")
        ->transform(countRule())
        ->check(CLI::Range(1, 1024).description(""))
        ->type_name("N");
    if (use == CommandUse::result && streams)
        sub.add_flag("--stdout", call.toStdout,
                     "Write the one result to standard output (one input; the summary goes to standard error)");
    if (streams) {
        sub.add_option_function<std::string>(
               "--stdin-limit",
               [&call](const std::string& text) {
                   // Digits only: the option parser would wrap -1 round to the
                   // largest size, and take a number too big for one.
                   std::size_t limit = 0;
                   const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
                   if (text.empty() || error != std::errc() || end != text.data() + text.size())
                       throw CLI::ValidationError("--stdin-limit", "'" + printableText(text) +
                                                                       "' is not a number of bytes from 0 to " +
                                                                       std::to_string(SIZE_MAX));
                   call.standardInputLimit = limit;
               },
               "Most bytes read from standard input, given as the input -")
            ->default_str(std::to_string(BatchOptions().standardInputLimit))
            ->type_name("BYTES");
    }
    sub.add_option_function<std::string>(
           "--unit",
           [&call](const std::string& unit) {
               if (const std::string problem = unitProblem(unit); !problem.empty())
                   throw CLI::ValidationError("--unit", problem);
               call.unit = unit;
           },
           "The unit of the input's values, named with the values printed in it [default: " + defaultUnit + "]")
        ->type_name("UNIT");
    sub.add_flag("-n,--dry-run", call.dryRun, "Print the plan (inputs, outputs, what would be refused); touch nothing");
}

// A command's subcommand under the application (or under plot), with its
// options and help texts.
CLI::App* addCommand(CLI::App& parent, const CommandEntry& entry, Command& command, CommandUse use, CallOptions& call)
{
    const CommandHelp help = command.describe();
    CLI::App* sub = parent.add_subcommand(entry.name, help.description);
    command.addOptions(*sub, use);
    if (entry.batch)
        addCallOptions(*sub, call, use, help.defaultUnit, entry.streams);
    sub->footer(help.footer + EXIT_CODES_FOOTER);
    return sub;
}

// The files the chosen command processes, and where their outputs go; the
// batch options of the call. Throws UsageError before anything is touched.
BatchOptions prepareCall(Command& command, const CallOptions& call)
{
    InputList list = expandInputs(
        command.inputs(), call.recursive, [&](const std::string& name) { return command.takesFromFolder(name); },
        [&](const std::string& name) { return command.leftAsideAs(name); });
    for (const std::string& note : list.notes)
        std::cerr << "railmeas: note: " << printableText(note) << "\n";
    command.inputs() = list.files;
    const bool readsStandardInput =
        std::find(list.files.begin(), list.files.end(), STANDARD_INPUT) != list.files.end();
    if (call.toStdout && list.files.size() != 1)
        throw UsageError("--stdout writes the result of one input; " + std::to_string(list.files.size()) +
                         " inputs are given");
    if (readsStandardInput && command.outputDir().empty() && !call.toStdout)
        throw UsageError("- reads standard input; its outputs need --output-dir DIR, or --stdout for the result");

    OutputLayout layout;
    layout.toStandardOutput = call.toStdout;
    layout.subfolders = std::move(list.subfolders);
    setOutputLayout(std::move(layout));

    BatchOptions options;
    options.jobs = call.jobs;
    if (!options.jobs) {
        std::string note;
        options.jobs = defaultJobs(list.files, note);
        if (!note.empty() && !call.dryRun)
            std::cerr << "railmeas: note: " << note << "\n";
    }
    options.dryRun = call.dryRun;
    options.unit = call.unit.empty() ? command.describe().defaultUnit : call.unit;
    options.standardInputLimit = call.standardInputLimit;
    return options;
}

// The picture options, and the help text saying what is drawn.
void makePlotCommand(CLI::App* command, PlotOptions& options, const CommandHelp& help)
{
    command->description(help.pictureDescription);
    command
        ->add_option_function<std::string>(
            "--format", [&options](const std::string& f) { options.format = f == "png" ? PlotFormat::png : PlotFormat::svg; },
            "Picture format [default: svg]")
        ->check(CLI::IsMember({"svg", "png"}).description(""))
        ->type_name("svg|png");
    command->add_flag("--script", options.keepScript,
                      "Also keep the gnuplot script (picture name + .gp), to adjust and rerun it with gnuplot");
    command->footer("Draws " + help.picture + ", with gnuplot (without it: sudo apt-get install gnuplot-nox).\n" +
                    EXIT_CODES_FOOTER);
}

// The innermost subcommand the parser has reached, for the "see --help" hint.
std::string commandPath(CLI::App& app)
{
    std::string path = app.get_name();
    CLI::App* current = &app;
    for (;;) {
        const std::vector<CLI::App*> chosen = current->get_subcommands();
        if (chosen.empty())
            return path;
        current = chosen.front();
        path += " " + current->get_name();
    }
}

} // namespace

namespace {

// Each command and its picture fill objects of their own, so that the two
// subcommands never share an option's storage.
struct Registered
{
    std::unique_ptr<Command> command;
    CLI::App* sub = nullptr;
    std::unique_ptr<Command> pictureCommand;
    CLI::App* pictureSub = nullptr;
    bool batch = true;
    // Held apart: the parser keeps their addresses while the vector grows.
    std::unique_ptr<SummaryOptions> summary = std::make_unique<SummaryOptions>();
    std::unique_ptr<SummaryOptions> pictureSummary = std::make_unique<SummaryOptions>();
};

// The storage the parsed options go to; one subcommand is chosen per call.
struct ParsedOptions
{
    std::vector<Registered> registered; // in the order of the command table
    CallOptions call;
    PlotOptions plot;
};

void describeTool(CLI::App& app)
{
    app.set_version_flag("--version", std::string("railmeas ") + RAILMEAS_VERSION);
    app.require_subcommand(1);
    app.footer(std::string("Run 'railmeas COMMAND --help' for the options of a command.\n") + EXIT_CODES_FOOTER);
    app.get_formatter()->column_width(36);
}

// `railmeas NAME` for every row of the command table.
void registerCommands(CLI::App& app, ParsedOptions& options)
{
    for (const CommandEntry& entry : commandTable()) {
        Registered r;
        r.command = entry.make();
        r.batch = entry.batch;
        r.sub = addCommand(app, entry, *r.command, CommandUse::result, options.call);
        options.registered.push_back(std::move(r));
        if (entry.batch)
            addSummaryOptions(*options.registered.back().sub, *options.registered.back().summary, entry.streams);
    }
}

// `railmeas plot NAME` for every command that processes input files.
void registerPictures(CLI::App& app, ParsedOptions& options)
{
    CLI::App* plot = app.add_subcommand("plot", "Draw pictures of channels, profiles, distances and wear (gnuplot)");
    plot->require_subcommand(1);
    plot->footer(std::string("Run 'railmeas plot COMMAND --help' for the options of a picture.\n") +
                 EXIT_CODES_FOOTER);
    for (std::size_t i = 0; i < options.registered.size(); ++i) {
        Registered& r = options.registered[i];
        const CommandEntry& entry = commandTable()[i];
        if (!entry.batch || !entry.picture)
            continue;
        r.pictureCommand = entry.make();
        r.pictureSub = addCommand(*plot, entry, *r.pictureCommand, CommandUse::picture, options.call);
        makePlotCommand(r.pictureSub, options.plot, r.pictureCommand->describe());
        addSummaryOptions(*r.pictureSub, *r.pictureSummary);
    }
}

// The message for a first argument that names no command (a mistyped
// command would otherwise only be reported as a missing one); empty when
// it names one or is an option.
std::string unknownCommand(CLI::App& app, int argc, const char* const* argv)
{
    if (argc < 2 || argv[1][0] == '-')
        return {};
    std::string names;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + command->get_name();
        known = known || command->get_name() == argv[1];
    }
    if (known)
        return {};
    return std::string("'") + argv[1] + "' is not a railmeas command; the commands are: " + names +
           " (see 'railmeas --help')";
}

// Runs the command, or its picture, with the call's batch and summary.
int runChosen(Registered& r, bool picture, ParsedOptions& options)
{
    Command& command = picture ? *r.pictureCommand : *r.command;
    if (!r.batch) {
        BatchReport report(std::cout);
        return command.run(report);
    }
    BatchReport report(options.call.toStdout ? std::cerr : std::cout, {}, prepareCall(command, options.call));
    report.command = picture ? "plot " + r.pictureSub->get_name() : r.sub->get_name();
    const SummaryOptions& summary = picture ? *r.pictureSummary : *r.summary;
    prepareSummary(summary, picture ? *r.pictureSub : *r.sub, report);
    const int code = picture ? command.plot(options.plot, report) : command.run(report);
    finishSummary(summary, report);
    return code;
}

// The parsed subcommand run, its errors turned into exit codes.
int runParsed(CLI::App& app, ParsedOptions& options)
{
    try {
        for (Registered& r : options.registered) {
            const bool picture = r.pictureSub && *r.pictureSub;
            if (*r.sub || picture)
                return runChosen(r, picture, options);
        }
    } catch (const UsageError& e) {
        reportError(std::string(e.what()) + " (see '" + commandPath(app) + " --help')");
        return exitcode::usage;
    } catch (const DataError& e) {
        reportError(e.what());
        return exitcode::data;
    } catch (const std::exception& e) {
        reportError(e.what());
        return exitcode::data;
    }
    return exitcode::usage;
}

} // namespace

namespace {

int runCommandLineUnchecked(int argc, const char* const* argv)
{
    CLI::App app("Filter, segment, measure and plot your own catenary recordings and rail scans.", "railmeas");
    describeTool(app);
    ParsedOptions options;
    registerCommands(app, options);
    registerPictures(app, options);

    if (const std::string unknown = unknownCommand(app, argc, argv); !unknown.empty()) {
        reportError(unknown);
        return exitcode::usage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e) == 0 ? exitcode::ok : exitcode::usage; // --help, --version
    } catch (const CLI::ParseError& e) {
        reportError(std::string(e.what()) + " (see '" + commandPath(app) + " --help')");
        return exitcode::usage;
    }
    return runParsed(app, options);
}

} // namespace

int runCommandLine(int argc, const char* const* argv)
{
    const int code = runCommandLineUnchecked(argc, argv);
    // The lines on standard output are part of the result: when they could
    // not all be written (a full disk, a closed file), the call failed.
    std::cout.flush();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (std::cout.fail() || !flushed || std::ferror(stdout)) {
        reportError(std::string("standard output could not be written completely") +
                    (error ? std::string(" (") + std::strerror(error) + ")" : std::string()));
        return code == exitcode::ok ? exitcode::data : code;
    }
    return code;
}

} // namespace railmeas
