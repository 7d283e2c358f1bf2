// railmeas-linerun: a synthetic line plan and a measuring run along it, as
// files, for the tool's and the Python package's tests.
//
//   railmeas-linerun [options] PREFIX
//
// writes PREFIX_plan.csv (unless --plan names one to run along),
// PREFIX_YCat.dat and PREFIX_ZCat.dat (stagger and wire height, signal
// files), PREFIX_truth.csv (support,km,sample,recorded_km for every support
// the run passes) and PREFIX_run.txt (the tool's position options for the
// run on one line, e.g. "--sample-spacing 0.25 --start-km 69.984").

#include "linerun.h"

#include "signalfiles.h"
#include "valuetext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace railmeas;
using namespace railmeas::testing;

// Goes to standard output for --help and to standard error after a usage problem. The defaults in
// brackets are plain text that nothing here ties to LinePlanSettings or LineRunSettings, so a
// default changed there has to be changed here by hand.
const char* const HELP =
    "railmeas-linerun [options] PREFIX\n"
    "A synthetic line plan and a run along it: PREFIX_plan.csv, PREFIX_YCat.dat,\n"
    "PREFIX_ZCat.dat, PREFIX_truth.csv, PREFIX_run.txt (the run's position options).\n"
    "Plan:  --supports N (300)  --first-km KM (70)  --plan-falling  --plan-seed S (1)\n"
    "       --plan FILE (run along this plan instead; nothing of the plan is written)\n"
    "Run:   --drift SHARE (0.003)  --start-error M (4)  --run-falling  --spacing M (0.25)\n"
    "       --first K --last K (plan supports covered)  --noise MM (2)  --seed S (1)\n"
    "       --hidden K,K,...  --gap M (30)  --without-turning-point K,...\n"
    "       --built-off K:MM,...  --built-height-off K:MM,...\n"
    "       --exceed K:OFFSET_M:LENGTH_M:VALUE,...\n";

// Ends the process with status 2, which sets a wrong command line apart from status 1, a run that
// failed later. As it does not return, the callers go on without a branch of their own.
[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "railmeas-linerun: " << problem << "\n" << HELP;
    std::exit(2);
}

double number(const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The number has to take up the whole text: "12x" stops strtod at the x and is refused. Empty
    // text needs its own test, because there strtod leaves end on the terminating null, just as
    // after a full reading.
    if (text.empty() || *end)
        usage("not a number: " + text);
    return v;
}

// Splits at commas and then at colons, so "3:12,7:-5" gives {{3, 12}, {7, -5}}. Empty text gives
// no items and a comma at the end adds none. How many numbers an item needs is left to the caller.
std::vector<std::vector<double>> lists(const std::string& text)
{
    std::vector<std::vector<double>> out;
    std::stringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        std::vector<double> parts;
        std::stringstream fields(item);
        for (std::string f; std::getline(fields, f, ':');)
            parts.push_back(number(f));
        out.push_back(parts);
    }
    return out;
}

// Binary mode keeps the line ends as "\n" on every platform. When the file cannot be opened, the
// stream is already in its failed state, the output does nothing and the result is false.
bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    LinePlanSettings planSettings;
    LineRunSettings runSettings;
    std::string planFile;
    std::string prefix;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        // Moves the loop's own counter on to the value, so the loop does not read the value as an
        // option or as the PREFIX. The value is taken as it stands, so "--start-error -4" works
        // although it begins with a dash.
        const auto value = [&]() -> std::string {
            if (a + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++a];
        };
        // The cast drops a fraction: 3.9 becomes 3.
        const auto index = [](double v) { return static_cast<std::size_t>(v); };
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            return 0;
        } else if (arg == "--supports")
            planSettings.supports = index(number(value()));
        else if (arg == "--first-km")
            planSettings.firstKm = number(value());
        else if (arg == "--plan-falling")
            planSettings.fallingKm = true;
        else if (arg == "--plan-seed")
            planSettings.seed = static_cast<std::uint64_t>(number(value()));
        else if (arg == "--plan")
            planFile = value();
        else if (arg == "--drift")
            runSettings.drift = number(value());
        else if (arg == "--start-error")
            runSettings.startErrorM = number(value());
        else if (arg == "--run-falling")
            runSettings.fallingKm = true;
        else if (arg == "--spacing")
            runSettings.spacingM = number(value());
        else if (arg == "--first")
            runSettings.first = index(number(value()));
        else if (arg == "--last")
            runSettings.last = index(number(value()));
        else if (arg == "--noise")
            runSettings.noiseMm = number(value());
        else if (arg == "--seed")
            runSettings.seed = static_cast<std::uint64_t>(number(value()));
        else if (arg == "--gap")
            runSettings.gapM = number(value());
        else if (arg == "--hidden" || arg == "--without-turning-point") {
            // Both options name plan supports and differ just in the list they fill. Of each item
            // the first number counts. Items are appended, so giving an option twice joins its
            // lists.
            for (const auto& item : lists(value()))
                (arg == "--hidden" ? runSettings.hidden : runSettings.withoutTurningPoint).push_back(index(item.at(0)));
        } else if (arg == "--built-off" || arg == "--built-height-off") {
            for (const auto& item : lists(value())) {
                // Checked before the item is indexed, so item[1] exists when the pair is stored.
                if (item.size() != 2)
                    usage(arg + " takes K:MM items");
                (arg == "--built-off" ? runSettings.builtOff : runSettings.builtHeightOff).emplace_back(index(item[0]), item[1]);
            }
        } else if (arg == "--exceed") {
            for (const auto& item : lists(value())) {
                if (item.size() != 4)
                    usage("--exceed takes K:OFFSET_M:LENGTH_M:VALUE items");
                runSettings.exceedances.push_back({index(item[0]), item[1], item[2], item[3]});
            }
        } else if (!arg.empty() && arg[0] == '-')
            usage("unknown option " + arg);
        else if (prefix.empty())
            prefix = arg;
        else
            usage("one PREFIX only");
    }
    if (prefix.empty())
        usage("PREFIX missing");
    try {
        // With --plan the settings for a synthetic plan have no effect, since the plan comes from
        // the file.
        const LinePlan plan = planFile.empty() ? makeLinePlan(planSettings) : readLinePlanFile(planFile);
        const LineRun run = makeLineRun(plan, runSettings);
        std::string truth = "support,km,sample,recorded_km\n";
        // supportSample runs parallel to plan.supports. A support that the run does not pass has
        // NO_INDEX there and gets no row, as there is no sample to look its recorded position up
        // with.
        for (std::size_t k = 0; k < plan.supports.size(); ++k)
            if (run.supportSample[k] != NO_INDEX)
                truth += plan.supports[k].name + "," + numberText(plan.supports[k].km) + "," +
                         std::to_string(run.supportSample[k]) + "," + numberText(run.recordedKm(run.supportSample[k])) +
                         "\n";
        const std::string options = "--sample-spacing " + numberText(run.spacingM) + " --start-km " +
                                    numberText(run.startKm) + (run.decreasingKm ? " --decreasing-km" : "") + "\n";
        // The chain stops at the first file that fails, leaving the ones written before it in
        // place. A plan given with --plan counts as written, so the other four files still follow.
        const bool ok = (planFile.empty() ? writeText(prefix + "_plan.csv", linePlanCsv(plan)) : true) &&
                        writeSignal(prefix + "_YCat.dat", run.samples) &&
                        writeSignal(prefix + "_ZCat.dat", run.heights) && writeText(prefix + "_truth.csv", truth) &&
                        writeText(prefix + "_run.txt", options);
        if (!ok) {
            std::cerr << "railmeas-linerun: cannot write the files at " << prefix << "\n";
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "railmeas-linerun: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
