#include "channelcommand.h"

#include "clierrors.h"
#include "filebatch.h"
#include "outputplan.h"
#include "plotcommand.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <string>

std::vector<std::string> channelOutputs(const std::string& input, const std::string& outputDir)
{
    std::vector<std::string> outputs;
    // A text channel already is the raw channel in the value format.
    if (isSignalFileName(input))
        outputs.push_back(derivedOutputPath(input, ".csv", outputDir));
    outputs.push_back(derivedOutputPath(input, "_filtered.csv", outputDir));
    return outputs;
}

FilteredChannel filterChannelFile(const ChannelRequest& request, const std::string& path, Progress& progress)
{
    FilteredChannel channel;
    progress.stage("reading");
    channel.input = readChannelInput(path);
    progress.stage("filtering " + std::to_string(channel.input.size()) + " samples");
    channel.filtered = channel.input.isSignalFile
                           ? filterChannel(request.kind, request.parameters, channel.input.signalSamples)
                           : filterChannel(request.kind, request.parameters, channel.input.samples);
    return channel;
}

namespace {

// Returns the summary line of the file.
std::string processChannel(const ChannelRequest& request, const std::string& path, Progress& progress)
{
    const FilteredChannel channel = filterChannelFile(request, path, progress);
    const ChannelInput& input = channel.input;
    const std::vector<double>& filtered = channel.filtered;
    const std::string sampleCount = std::to_string(input.size()) + " samples";

    const std::vector<std::string> outputs = channelOutputs(path, request.outputDir);
    if (input.isSignalFile) {
        progress.stage("writing " + outputs.front());
        writeValuesAtomically(outputs.front(), input.signalSamples);
    }
    progress.stage("writing " + outputs.back());
    writeValuesAtomically(outputs.back(), filtered);

    std::string summary = path + ": " + sampleCount + " filtered -> ";
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (i)
            summary += ", ";
        summary += outputs[i];
    }
    return summary;
}

} // namespace

int runChannelCommand(const ChannelRequest& request, std::ostream& out)
{
    checkChannelParameters(request.kind, request.parameters);
    OutputPlan plan(request.files);
    for (const std::string& file : request.files)
        for (const std::string& output : channelOutputs(file, request.outputDir))
            plan.add(output);

    return processFiles(request.files, out, [&](const std::string& file, Progress& progress) {
        return processChannel(request, file, progress);
    });
}

namespace {

class ChannelCommand final : public Command
{
public:
    explicit ChannelCommand(ChannelKind kind) { m_request.kind = kind; }

    CommandHelp describe() const override
    {
        if (m_request.kind == ChannelKind::Height)
            return {"Filter contact-wire height recordings (range check, median, two averages)", FOOTER,
                    "Raw and filtered contact-wire height over sample number",
                    "NAME_height.svg: the raw and the filtered channel"};
        return {"Filter contact-wire stagger recordings (range check, median, smoothing between turning points)",
                FOOTER, "Raw and filtered stagger over sample number, turning points marked",
                "NAME_stagger.svg: the raw and the filtered channel, with the maxima and minima"};
    }

    void addOptions(CLI::App& command, CommandUse use) override
    {
        ChannelParameters& p = m_request.parameters;
        p = defaultChannelParameters(m_request.kind);
        if (m_request.kind == ChannelKind::Height) {
            command.add_option("--minimum-distance", p.minimumDistance,
                               "Smallest plausible height; lower samples count as missing")
                ->capture_default_str();
            command.add_option("--maximum-distance", p.maximumDistance,
                               "Largest plausible height; higher samples count as missing")
                ->capture_default_str();
        } else {
            command.add_option("--maximum-distance", p.maximumDistance,
                               "Largest plausible stagger magnitude; samples beyond +-this count as missing")
                ->capture_default_str();
            command.add_option("--insensitivity-range", p.insensitivityRange,
                               "How far the wire must move back before a turning point counts")
                ->capture_default_str();
        }
        command.add_option("--median-window", p.medianWindowLength, "Median window length in samples (odd)")
            ->capture_default_str();
        command.add_option("--average-window", p.averageWindowLength,
                           "Average window length in samples (an even length is raised by one)")
            ->capture_default_str();
        command.add_option("FILE", m_request.files,
                           "Recordings: .dat signal files, or text files with one value per line")
            ->required()
            ->type_name("FILE");
        addOutputDirOption(command, m_request.outputDir);
        if (use == CommandUse::picture)
            addChannelViewOptions(command, m_view);
    }

    int run(std::ostream& out) override { return runChannelCommand(m_request, out); }
    int plot(const PlotOptions& options, std::ostream& out) override
    {
        return runPlotChannel(m_request, m_view, options, out);
    }

private:
    static constexpr const char* FOOTER =
        "Writes NAME.csv (the raw samples of a .dat recording) and NAME_filtered.csv, one value per line.\n";
    ChannelRequest m_request;
    ChannelView m_view; // the stretch a picture shows
};

} // namespace

std::unique_ptr<Command> makeChannelCommand(ChannelKind kind)
{
    return std::make_unique<ChannelCommand>(kind);
}
