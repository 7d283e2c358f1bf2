#include "commandline.h"

#include "channelcommand.h"
#include "clierrors.h"
#include "distancecommand.h"
#include "plotcommand.h"
#include "segmentcommand.h"
#include "wearcommand.h"

#include <CLI/CLI.hpp>

#include <iostream>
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

void addOutputDirOption(CLI::App* command, std::string& outputDir)
{
    command->add_option("-o,--output-dir", outputDir, "Folder for the outputs (default: beside each input)")
        ->check(CLI::ExistingDirectory.description(""))
        ->type_name("DIR");
}

void addChannelOptions(CLI::App* command, ChannelRequest& request)
{
    ChannelParameters& p = request.parameters;
    p = defaultChannelParameters(request.kind);
    if (request.kind == ChannelKind::Height) {
        command->add_option("--minimum-distance", p.minimumDistance,
                            "Smallest plausible height; lower samples count as missing")
            ->capture_default_str();
        command->add_option("--maximum-distance", p.maximumDistance,
                            "Largest plausible height; higher samples count as missing")
            ->capture_default_str();
    } else {
        command->add_option("--maximum-distance", p.maximumDistance,
                            "Largest plausible stagger magnitude; samples beyond +-this count as missing")
            ->capture_default_str();
        command->add_option("--insensitivity-range", p.insensitivityRange,
                            "How far the wire must move back before a turning point counts")
            ->capture_default_str();
    }
    command->add_option("--median-window", p.medianWindowLength, "Median window length in samples (odd)")
        ->capture_default_str();
    command->add_option("--average-window", p.averageWindowLength,
                        "Average window length in samples (an even length is raised by one)")
        ->capture_default_str();
    command->add_option("FILE", request.files,
                        "Recordings: .dat signal files, or text files with one value per line")
        ->required()
        ->type_name("FILE");
}

CLI::App* addChannelCommand(CLI::App& app, ChannelRequest& request)
{
    const bool height = request.kind == ChannelKind::Height;
    CLI::App* command = app.add_subcommand(
        height ? "height" : "stagger",
        height ? "Filter contact-wire height recordings (range check, median, two averages)"
               : "Filter contact-wire stagger recordings (range check, median, smoothing between turning points)");
    addChannelOptions(command, request);
    addOutputDirOption(command, request.outputDir);
    command->footer(std::string("Writes NAME.csv (the raw samples of a .dat recording) and NAME_filtered.csv, one "
                                "value per line.\n") +
                    EXIT_CODES_FOOTER);
    return command;
}

void addGlueOption(CLI::App* command, double& glueDistance)
{
    command->add_option("--glue-distance", glueDistance,
                        "Largest gap between two line pieces of the scan that is closed by joining them")
        ->capture_default_str();
}

CLI::App* addSegmentCommand(CLI::App& app, SegmentRequest& request)
{
    CLI::App* command = app.add_subcommand(
        "segment", "Join the line pieces of a profile scan into one ordered polyline");
    command->add_option("PROFILE", request.files, "Profile CSV files, one line piece per row")
        ->required()
        ->type_name("PROFILE.csv");
    addGlueOption(command, request.glueDistance);
    addOutputDirOption(command, request.outputDir);
    command->footer(std::string("Writes NAME_points.csv: one x,y row per point, a nan,nan row at each gap.\n") +
                    EXIT_CODES_FOOTER);
    return command;
}

CLI::App* addDistanceCommand(CLI::App& app, DistanceRequest& request)
{
    CLI::App* command = app.add_subcommand(
        "distances", "Signed distances of measured points from a reference profile (positive outside)");
    command->add_option("--reference", request.reference, "The reference profile: line pieces x1,y1,x2,y2 per row")
        ->required()
        ->type_name("PROFILE.csv");
    command->add_option("MEASURED", request.files, "Measured points, one x,y per row")
        ->required()
        ->type_name("MEASURED.csv");
    DistanceParameters& p = request.parameters;
    command->add_option_function<std::vector<double>>(
               "--center",
               [&p](const std::vector<double>& xy) {
                   p.centerX = xy.at(0);
                   p.centerY = xy.at(1);
               },
               "The scanner centre X Y; it decides the sign where a segment end is nearest [default: 0 1]")
        ->expected(2)
        ->type_name("NUM");
    command->add_option("--window", p.window,
                        "Reference segments searched around each point's expected position (references of "
                        "32 points or more; the measured points must follow the reference in its order)")
        ->capture_default_str();
    command->add_option("--parts", p.parts, "Parts computed in parallel [default: one per processor]")
        ->check(CLI::Range(1, 256));
    addGlueOption(command, p.glueDistance);
    addOutputDirOption(command, request.outputDir);
    command->footer(std::string("Writes NAME_distances.csv: one signed distance per line, in point order.\n") +
                    EXIT_CODES_FOOTER);
    return command;
}

CLI::App* addWearCommand(CLI::App& app, WearRequest& request)
{
    CLI::App* command =
        app.add_subcommand("wear", "Face wear of one side of power-rail scans (face line, edge, maximum wear)");
    command->add_option("SCAN", request.files, "Scans of one rail side: one y,z pair per row (heights in metres)")
        ->required()
        ->type_name("SCAN.csv");
    command
        ->add_option_function<std::string>(
            "--side", [&request](const std::string& side) { request.rightSide = side == "right"; },
            "Which side of the rail the scan shows")
        ->required()
        ->check(CLI::IsMember({"left", "right"}).description(""))
        ->type_name("left|right");
    CLI::Option* interleaved =
        command->add_flag_callback("--interleaved", [&request] { request.layout = ScanLayout::Interleaved; },
                                   "The file holds the raw values y0,z0,y1,z1,... (any separators)");
    CLI::Option* blocks =
        command->add_flag_callback("--blocks", [&request] { request.layout = ScanLayout::Blocks; },
                                   "The file holds all y values, then all z values (any separators)");
    interleaved->excludes(blocks);
    command->add_flag("--deviations", request.deviations,
                      "Also write the signed wear deviation of every raw point to NAME_wear_SIDE.csv");
    addOutputDirOption(command, request.outputDir);
    command->footer(std::string("The left side is read in reverse with y negated, as the scanner delivers it; the "
                                "results are printed in the scan's own frame.\n") +
                    EXIT_CODES_FOOTER);
    return command;
}

// The picture options, and the help text saying what is drawn.
void makePlotCommand(CLI::App* command, PlotOptions& options, const std::string& description,
                     const std::string& picture)
{
    command->description(description);
    command
        ->add_option_function<std::string>(
            "--format", [&options](const std::string& f) { options.format = f == "png" ? PlotFormat::Png : PlotFormat::Svg; },
            "Picture format [default: svg]")
        ->check(CLI::IsMember({"svg", "png"}).description(""))
        ->type_name("svg|png");
    command->add_flag("--script", options.keepScript,
                      "Also keep the gnuplot script (picture name + .gp), to adjust and rerun it with gnuplot");
    command->footer("Draws " + picture + ", with gnuplot (without it: sudo apt-get install gnuplot-nox).\n" +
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

    ChannelRequest stagger;
    stagger.kind = ChannelKind::Stagger;
    CLI::App* staggerCommand = addChannelCommand(app, stagger);
    ChannelRequest height;
    height.kind = ChannelKind::Height;
    CLI::App* heightCommand = addChannelCommand(app, height);

    SegmentRequest segment;
    CLI::App* segmentCommand = addSegmentCommand(app, segment);
    DistanceRequest distances;
    CLI::App* distanceCommand = addDistanceCommand(app, distances);
    WearRequest wear;
    CLI::App* wearCommand = addWearCommand(app, wear);

    CLI::App* plot = app.add_subcommand("plot", "Draw pictures of channels, profiles, distances and wear (gnuplot)");
    plot->require_subcommand(1);
    plot->footer(std::string("Run 'railmeas plot COMMAND --help' for the options of a picture.\n") +
                 EXIT_CODES_FOOTER);
    PlotOptions plotOptions;
    ChannelRequest plotStagger;
    plotStagger.kind = ChannelKind::Stagger;
    CLI::App* plotStaggerCommand = addChannelCommand(*plot, plotStagger);
    makePlotCommand(plotStaggerCommand, plotOptions,
                    "Raw and filtered stagger over sample number, turning points marked",
                    "NAME_stagger.svg: the raw and the filtered channel, with the maxima and minima");
    ChannelRequest plotHeight;
    plotHeight.kind = ChannelKind::Height;
    CLI::App* plotHeightCommand = addChannelCommand(*plot, plotHeight);
    makePlotCommand(plotHeightCommand, plotOptions, "Raw and filtered contact-wire height over sample number",
                    "NAME_height.svg: the raw and the filtered channel");
    SegmentRequest plotSegment;
    CLI::App* plotSegmentCommand = addSegmentCommand(*plot, plotSegment);
    makePlotCommand(plotSegmentCommand, plotOptions, "The segmented profile and where it starts",
                    "NAME_profile.svg: the polyline of the segmented scan");
    DistanceRequest plotDistances;
    CLI::App* plotDistanceCommand = addDistanceCommand(*plot, plotDistances);
    makePlotCommand(plotDistanceCommand, plotOptions,
                    "The reference profile with the measured points coloured by signed distance",
                    "NAME_distances.svg: reference outline and measured points (blue inside, red outside)");
    WearRequest plotWear;
    CLI::App* plotWearCommand = addWearCommand(*plot, plotWear);
    plotWearCommand->remove_option(plotWearCommand->get_option("--deviations"));
    makePlotCommand(plotWearCommand, plotOptions, "One side of a power-rail scan with its face line and features",
                    "NAME_wear_SIDE.svg: the scan, the face line, face top, extended face bottom, edge point and "
                    "the point of maximum wear");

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

    try {
        if (*staggerCommand)
            return runChannelCommand(stagger, std::cout);
        if (*heightCommand)
            return runChannelCommand(height, std::cout);
        if (*segmentCommand)
            return runSegmentCommand(segment, std::cout);
        if (*distanceCommand)
            return runDistanceCommand(distances, std::cout);
        if (*wearCommand)
            return runWearCommand(wear, std::cout);
        if (*plotStaggerCommand)
            return runPlotChannel(plotStagger, plotOptions, std::cout);
        if (*plotHeightCommand)
            return runPlotChannel(plotHeight, plotOptions, std::cout);
        if (*plotSegmentCommand)
            return runPlotSegment(plotSegment, plotOptions, std::cout);
        if (*plotDistanceCommand)
            return runPlotDistances(plotDistances, plotOptions, std::cout);
        if (*plotWearCommand)
            return runPlotWear(plotWear, plotOptions, std::cout);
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
