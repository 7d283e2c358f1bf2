// The example line: a plan of 60 supports and a run along it whose odometer
// counts 0.5 % long and starts 8 m ahead, with one support hidden in a
// dropout, one built 70 mm off its design stagger and a short stagger
// exceedance: what the README's line-plan example runs on.
#include "examplegen.h"

#include "linerun.h"

#include <fstream>
#include <iostream>

namespace railmeas {

namespace {

bool writeSignal(const std::string& path, const std::vector<float>& samples)
{
    const bool written = testing::writeSignal(path, samples);
    if (!written)
        std::cerr << "railmeas-examplegen: could not write " << path << std::endl;
    return written;
}

} // namespace

bool writeExampleLine(const std::string& dir)
{
    testing::LinePlanSettings planSettings;
    planSettings.supports = 60;
    planSettings.firstKm = 12.512;
    planSettings.seed = 3;
    LinePlan plan = testing::makeLinePlan(planSettings);
    // The plan's own columns pass through: the kind of each mast.
    plan.extraColumns = {"mast"};
    for (std::size_t k = 0; k < plan.supports.size(); ++k)
        plan.supports[k].extra = {k == 0 || k + 1 == plan.supports.size() ? "portal" : "single"};

    testing::LineRunSettings run;
    run.drift = 0.005;
    run.startErrorM = 8.0; // the run's --start-km 12.5 is 8 m ahead of where it started
    run.hidden = {25};
    run.builtOff = {{40, 70.0}};
    run.exceedances = {{10, 20.0, 3.0, 440.0}};
    run.seed = 4;
    const testing::LineRun line = testing::makeLineRun(plan, run);

    std::ofstream planFile(dir + "/Line_plan.csv", std::ios::trunc);
    planFile << testing::linePlanCsv(plan);
    if (!planFile)
        std::cerr << "railmeas-examplegen: could not write " << dir << "/Line_plan.csv" << std::endl;
    const bool stagger = writeSignal(dir + "/Line_YCat.dat", line.samples);
    const bool height = writeSignal(dir + "/Line_ZCat.dat", line.heights);
    return static_cast<bool>(planFile) && stagger && height;
}

} // namespace railmeas
