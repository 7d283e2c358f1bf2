#include "nightoptions.h"

#include "clierrors.h"
#include "filebatch.h"
#include "outputplan.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <set>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

// Whether path is the given file or lies in the given folder's tree.
bool isOrUnder(const std::string& path, const std::string& given)
{
    const std::string p = normalisedPath(path);
    const std::string g = normalisedPath(given);
    return p == g || (p.size() > g.size() && p.compare(0, g.size(), g) == 0 && p[g.size()] == '/');
}

} // namespace

void addNightFiles(CLI::App& command, NightOptions& o)
{
    command.add_option("FILE", o.files, "Recordings (.dat or text), or folders of them with --recursive")
        ->type_name("FILE");
}

void addNightKindOptions(CLI::App& command, NightOptions& o)
{
    command.add_option("--stagger", o.staggerFiles, "These recordings (or folders) are stagger")->type_name("FILE");
    command.add_option("--height", o.heightFiles, "These recordings (or folders) are height")->type_name("FILE");
}

void addNightChannelOptions(CLI::App& command, NightOptions& o)
{
    addFilterOptions(command, ChannelKind::stagger, o.stagger, "stagger-");
    addFilterOptions(command, ChannelKind::height, o.height, "height-");
    addPositionOptions(command, o.track, false);
    addLimitOptions(command, {ChannelKind::stagger, ChannelKind::height}, o.track.limits);
    addLinePlanOptions(command, o.track, {ChannelKind::stagger, ChannelKind::height}, CommandUse::result);
}

std::vector<std::string> nightInputs(const NightOptions& o)
{
    std::vector<std::string> inputs = o.files;
    inputs.insert(inputs.end(), o.staggerFiles.begin(), o.staggerFiles.end());
    inputs.insert(inputs.end(), o.heightFiles.begin(), o.heightFiles.end());
    return inputs;
}

std::optional<ChannelKind> recordingKind(const NightOptions& o, const std::string& path)
{
    for (const auto& given : o.staggerFiles)
        if (isOrUnder(path, given))
            return ChannelKind::stagger;
    for (const auto& given : o.heightFiles)
        if (isOrUnder(path, given))
            return ChannelKind::height;
    return channelKindByName(path);
}

std::vector<std::pair<std::string, ChannelKind>> nightRecordings(const NightOptions& o)
{
    std::vector<std::pair<std::string, ChannelKind>> out;
    std::set<std::string> seen;
    for (const std::string& file : o.files) {
        auto kind = recordingKind(o, file);
        // A file that is not there fails in the batch as in every command.
        std::error_code error;
        if (!kind && !fs::exists(file, error) && file != STANDARD_INPUT)
            kind = ChannelKind::stagger;
        if (!kind)
            throw UsageError(file + ": neither a stagger nor a height recording by its name (ending in YCat or "
                                    "ZCat); name it with --stagger FILE or --height FILE");
        if (seen.insert(file).second)
            out.emplace_back(file, *kind);
    }
    return out;
}

FindingsSetup findingsOfKind(ChannelKind kind, const FindingsSetup& all)
{
    FindingsSetup setup = all;
    FindingLimits& limits = setup.limits;
    if (kind == ChannelKind::stagger) {
        limits.heightMin.reset();
        limits.heightMax.reset();
        limits.gradientLimit.reset();
        limits.gradientBase.reset();
    } else {
        limits.staggerLimit.reset();
        limits.spanLimit.reset();
    }
    return setup;
}

} // namespace railmeas
