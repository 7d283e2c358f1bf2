#include "nightoptions.h"

#include "clierrors.h"
#include "filebatch.h"
#include "numberoption.h"
#include "outputplan.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <set>
#include <type_traits>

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
    FindingLimits& l = o.track.limits;
    const auto filter = [&](const char* name, auto& value, const char* what) {
        CLI::Option* option = command.add_option(name, value, what)->capture_default_str();
        if constexpr (std::is_integral_v<std::remove_reference_t<decltype(value)>>)
            option->transform(countRule());
        else
            option->transform(numberRule());
    };
    filter("--stagger-maximum-distance", o.stagger.maximumDistance, "stagger: largest plausible magnitude, in the recordings' unit (--unit)");
    filter("--stagger-insensitivity-range", o.stagger.insensitivityRange,
           "stagger: how far the wire must move back before a turning point counts, in the recordings' unit");
    filter("--stagger-median-window", o.stagger.medianWindowLength, "stagger: median window in samples (odd)");
    filter("--stagger-average-window", o.stagger.averageWindowLength, "stagger: average window in samples");
    filter("--height-minimum-distance", o.height.minimumDistance, "height: smallest plausible value, in the recordings' unit (--unit)");
    filter("--height-maximum-distance", o.height.maximumDistance, "height: largest plausible value, in the recordings' unit");
    filter("--height-median-window", o.height.medianWindowLength, "height: median window in samples (odd)");
    filter("--height-average-window", o.height.averageWindowLength, "height: average window in samples");
    TrackOptions& t = o.track;
    command.add_option("--sample-spacing", t.sampleSpacing, "Metres from one sample to the next: a km axis")
        ->transform(numberRule())
        ->type_name("METRES");
    command.add_option("--start-km", t.startKm, "Position of sample 0 in km (default 0; needs --sample-spacing)")
        ->transform(numberRule())
        ->type_name("KM");
    command.add_flag("--decreasing-km", t.decreasingKm, "The train ran against the kilometre direction");
    command.add_option("--stagger-limit", l.staggerLimit, "stagger: finding where |value| is above this, in the recordings' unit")
        ->transform(numberRule())
        ->type_name("L");
    command.add_option("--span-limit", l.spanLimit, "stagger: finding where neighbouring supports are farther apart (m)")
        ->transform(numberRule())
        ->type_name("METRES");
    command.add_option("--height-min", l.heightMin, "height: finding where the value is below this, in the recordings' unit")
        ->transform(numberRule())
        ->type_name("A");
    command.add_option("--height-max", l.heightMax, "height: finding where the value is above this, in the recordings' unit")
        ->transform(numberRule())
        ->type_name("B");
    command.add_option("--gradient-limit", l.gradientLimit, "height: finding where it changes faster (unit per m)")
        ->transform(numberRule())
        ->type_name("G");
    command.add_option("--gradient-base", l.gradientBase, "height: metres between the two values of a gradient")
        ->transform(numberRule())
        ->type_name("METRES");
}

void addNightDropoutOption(CLI::App& command, NightOptions& o)
{
    FindingLimits& l = o.track.limits;
    command.add_option("--dropout-length", l.dropoutLength,
                       "Finding for each stretch not measured (missing or out of range) at least this long (m) [default: " +
                           valueText(DEFAULT_DROPOUT_LENGTH_M) + " with positions]")
        ->transform(numberRule())
        ->type_name("METRES");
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
