#pragma once
// Synthetic lines and measuring runs along them, for the tests of the line
// plan (library, tool, Python) and the benchmarks.
//
// A plan: supports with spans drawn between two lengths, a zigzag whose side
// alternates and whose size is drawn per support, design heights around a
// nominal one, named as on the masts ("70/1" the first support after km 70).
// A run: the stagger a measuring train records along a stretch of it, sample
// by sample, with an odometer that counts a share long and starts off, gaps
// that hide chosen supports, supports whose registration does not show (the
// wire runs straight through them), supports built off the design, and
// planted exceedances. The run knows its own truth: the plan km of every
// sample and the sample of every support.
//
// Everything is drawn from a seeded generator of its own, so that a seed
// gives the same plan and run on every machine.

#include "lineplan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace railmeas::testing {

struct LinePlanSettings
{
    std::size_t supports = 300;
    double firstKm = 70.0; // the first support's km
    double minSpanM = 45.0;
    double maxSpanM = 63.0;
    bool fallingKm = false; // the plan's km fall in line order
    double minStaggerMm = 200.0; // the zigzag's size at a support, drawn between these
    double maxStaggerMm = 350.0;
    double heightMm = 5500.0; // design heights drawn within +-heightSpreadMm of this
    double heightSpreadMm = 100.0;
    std::uint64_t seed = 1;
};

LinePlan makeLinePlan(const LinePlanSettings& settings);

// An exceedance planted into the run: from offsetM after a plan support (in
// line order) for lengthM, the stagger is value.
struct PlantedExceedance
{
    std::size_t afterSupport = 0;
    double offsetM = 20.0;
    double lengthM = 3.0;
    double value = 450.0;
};

struct LineRunSettings
{
    double drift = 0.003;      // the odometer counts this share long
    double startErrorM = 4.0;  // the run's km start this far ahead of the truth, along the run
    bool fallingKm = false;    // the train runs towards falling km
    double spacingM = 0.25;    // the odometer's metres between samples
    // The plan supports the run covers (plan indices; last NO_INDEX: to the
    // plan's end), and the metres recorded before the first and after the last.
    std::size_t first = 0;
    std::size_t last = NO_INDEX;
    double leadM = 20.0;
    std::vector<std::size_t> hidden;  // plan supports inside a gap of gapM
    double gapM = 30.0;
    std::vector<std::size_t> withoutTurningPoint; // registrations that do not show
    std::vector<std::pair<std::size_t, double>> builtOff; // plan support, mm off the design stagger
    std::vector<std::pair<std::size_t, double>> builtHeightOff; // plan support, mm off the design height
    std::vector<PlantedExceedance> exceedances;
    double noiseMm = 2.0; // uniform noise within +-noiseMm
    std::uint64_t seed = 1;
};

struct LineRun
{
    std::vector<float> samples; // the raw stagger; NaN in the gaps
    std::vector<float> heights; // the raw wire height of the same run (straight between supports); NaN in the gaps
    // The run's own km: startKm +- sample * spacingM / 1000.
    double startKm = 0.0;
    double spacingM = 0.25;
    bool decreasingKm = false;
    // The truth.
    double trueStartKm = 0.0;      // plan km of sample 0
    double trueSpacingM = 0.25;    // plan metres between samples
    std::vector<std::size_t> supportSample; // per plan support: its nearest sample, NO_INDEX outside the run
    std::vector<std::pair<std::size_t, std::size_t>> gaps; // first and last sample of each gap

    double recordedKm(std::size_t sample) const;
    double truePlanKm(std::size_t sample) const;
};

LineRun makeLineRun(const LinePlan& plan, const LineRunSettings& settings);

// What a run gives the matcher the way the tool takes it: the stagger
// filter's turning points (default parameters) at the run's km, a turning
// point within the filters' reach of a gap marked as at its edge, the gaps
// as the stretches not measured.
MeasuredRun measureRun(const LineRun& run);

// The plan as a CSV file's text (support,km,stagger,height), numbers in the
// shortest text that reads back to the same double.
std::string linePlanCsv(const LinePlan& plan);

// A number in the shortest text that reads back to the same double.
std::string numberText(double value);

// A .dat recording of these samples after a zero header; false when it
// cannot be written.
bool writeSignal(const std::string& path, const std::vector<float>& samples);

} // namespace railmeas::testing
