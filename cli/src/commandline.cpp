#include "commandline.h"

#include "channelcommand.h"
#include "clierrors.h"
#include "command.h"
#include "distancecommand.h"
#include "filebatch.h"
#include "mergecommand.h"
#include "plotcommand.h"
#include "segmentcommand.h"
#include "summaryoptions.h"
#include "wearcommand.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifndef RAILMEAS_VERSION
#define RAILMEAS_VERSION "unknown"
#endif

namespace {

const char* const EXIT_CODES_FOOTER =
    "Exit codes: 0 everything done, 1 a file could not be read or written (the other files are still\n"
    "processed), 2 the command line cannot work (nothing is touched).\n"
    "Outputs are written under a temporary name and renamed when complete; inputs are never overwritten.\n";

// Every command of the tool, in the order of the help texts.
const CommandEntry COMMANDS[] = {
    {"stagger", [] { return makeChannelCommand(ChannelKind::Stagger); }},
    {"height", [] { return makeChannelCommand(ChannelKind::Height); }},
    {"segment", makeSegmentCommand},
    {"distances", makeDistanceCommand},
    {"wear", makeWearCommand},
    {"merge-summaries", makeMergeSummariesCommand, false},
};

// A command's subcommand under the application (or under plot), with its
// options and help texts.
CLI::App* addCommand(CLI::App& parent, const char* name, Command& command, CommandUse use)
{
    const CommandHelp help = command.describe();
    CLI::App* sub = parent.add_subcommand(name, help.description);
    command.addOptions(*sub, use);
    sub->footer(help.footer + EXIT_CODES_FOOTER);
    return sub;
}

// The picture options, and the help text saying what is drawn.
void makePlotCommand(CLI::App* command, PlotOptions& options, const CommandHelp& help)
{
    command->description(help.pictureDescription);
    command
        ->add_option_function<std::string>(
            "--format", [&options](const std::string& f) { options.format = f == "png" ? PlotFormat::Png : PlotFormat::Svg; },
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

int runCommandLine(int argc, const char* const* argv)
{
    CLI::App app("Filter, segment, measure and plot your own catenary recordings and rail scans.", "railmeas");
    app.set_version_flag("--version", std::string("railmeas ") + RAILMEAS_VERSION);
    app.require_subcommand(1);
    app.footer(std::string("Run 'railmeas COMMAND --help' for the options of a command.\n") + EXIT_CODES_FOOTER);
    app.get_formatter()->column_width(36);

    // Each command and its picture fill objects of their own, so that the
    // two subcommands never share an option's storage.
    struct Registered
    {
        std::unique_ptr<Command> command;
        CLI::App* sub = nullptr;
        std::unique_ptr<Command> pictureCommand;
        CLI::App* pictureSub = nullptr;
        // Held apart: the parser keeps their addresses while the vector grows.
        std::unique_ptr<SummaryOptions> summary = std::make_unique<SummaryOptions>();
        std::unique_ptr<SummaryOptions> pictureSummary = std::make_unique<SummaryOptions>();
    };
    std::vector<Registered> registered;
    for (const CommandEntry& entry : COMMANDS) {
        Registered r;
        r.command = entry.make();
        r.sub = addCommand(app, entry.name, *r.command, CommandUse::result);
        registered.push_back(std::move(r));
        if (entry.batch)
            addSummaryOptions(*registered.back().sub, *registered.back().summary);
    }

    CLI::App* plot = app.add_subcommand("plot", "Draw pictures of channels, profiles, distances and wear (gnuplot)");
    plot->require_subcommand(1);
    plot->footer(std::string("Run 'railmeas plot COMMAND --help' for the options of a picture.\n") +
                 EXIT_CODES_FOOTER);
    PlotOptions plotOptions;
    for (std::size_t i = 0; i < registered.size(); ++i) {
        Registered& r = registered[i];
        if (!COMMANDS[i].batch)
            continue;
        r.pictureCommand = COMMANDS[i].make();
        r.pictureSub = addCommand(*plot, COMMANDS[i].name, *r.pictureCommand, CommandUse::picture);
        makePlotCommand(r.pictureSub, plotOptions, r.pictureCommand->describe());
        addSummaryOptions(*r.pictureSub, *r.pictureSummary);
    }

    // A mistyped command would otherwise only be reported as a missing one.
    if (argc > 1 && argv[1][0] != '-') {
        std::string names;
        bool known = false;
        for (const CLI::App* command : app.get_subcommands({})) {
            names += (names.empty() ? "" : ", ") + command->get_name();
            known = known || command->get_name() == argv[1];
        }
        if (!known) {
            reportError(std::string("'") + argv[1] + "' is not a railmeas command; the commands are: " + names +
                        " (see 'railmeas --help')");
            return exitcode::usage;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e) == 0 ? exitcode::ok : exitcode::usage; // --help, --version
    } catch (const CLI::ParseError& e) {
        reportError(std::string(e.what()) + " (see '" + commandPath(app) + " --help')");
        return exitcode::usage;
    }

    BatchReport report{std::cout, {}};
    try {
        for (Registered& r : registered) {
            if (*r.sub) {
                prepareSummary(*r.summary, *r.sub, report);
                const int code = r.command->run(report);
                finishSummary(*r.summary, report);
                return code;
            }
            if (r.pictureSub && *r.pictureSub) {
                prepareSummary(*r.pictureSummary, *r.pictureSub, report);
                const int code = r.pictureCommand->plot(plotOptions, report);
                finishSummary(*r.pictureSummary, report);
                return code;
            }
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
