#include "channelcommand.h"

#include "channelinput.h"
#include "clierrors.h"
#include "outputplan.h"
#include "filebatch.h"
#include "valueoutput.h"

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

namespace {

// Returns the summary line of the file.
std::string processChannel(const ChannelRequest& request, const std::string& path, Progress& progress)
{
    progress.stage("reading");
    const ChannelInput input = readChannelInput(path);
    const std::string sampleCount = std::to_string(input.size()) + " samples";
    progress.stage("filtering " + sampleCount);
    const std::vector<double> filtered =
        input.isSignalFile ? filterChannel(request.kind, request.parameters, input.signalSamples)
                           : filterChannel(request.kind, request.parameters, input.samples);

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
