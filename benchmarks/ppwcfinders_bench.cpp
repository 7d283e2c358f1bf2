// Cost of one feature search with the calculator's own option sets (vertical
// faces, slanted faces, long edges, short edges) on a synthetic rail side of
// 1536 points.

#include "powerprofilewearcalculator.h"
#include "ppwccurve.h"
#include "ppwcfinders.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

namespace railmeas {

namespace {

// Swapped (z, y) segments at 5000 points per unit of height: a vertical web,
// a bowed slanted transition, a bevel, a short flat ledge, the vertical face
// and a rounded top: 1536 points.
void drawRailSide(C_Curve& c)
{
    c.addStraightSegment(0.0, 1.030, 0.100, 1.030);
    c.addBentSegment(0.100, 1.030, 0.180, 1.005, 0.002);
    c.addStraightSegment(0.180, 1.005, 0.185, 1.000);
    c.addStraightSegment(0.185, 1.010, 0.1855, 0.999);
    c.addStraightSegment(0.1855, 0.999, 0.2855, 0.999);
    c.addBentSegment(0.2855, 0.999, 0.3068, 0.990, 0.002);
}

struct RailSide
{
    RailSide() : curve(nullptr, 0, 5000, true), calc(options())
    {
        drawRailSide(curve);
        if (curve.getCount() != 1536 || !calc.setPoints(curve.getPoints(), static_cast<uint32_t>(curve.getCount()))
            || calc.numPoints != 1536) {
            std::cerr << "the synthetic rail side is not 1536 points\n";
            std::abort();
        }
    }
    static S_PPWCOpts options()
    {
        S_PPWCOpts o = S_PPWCOpts::getDefaultOptions();
        o.interleaved = true;
        return o;
    }
    C_Curve curve;
    C_PowerProfileWearCalculator calc;
};

// Walking down the whole side, as the calculator walks its face window.
void BM_FindFeaturesWholeRailSide(benchmark::State& state)
{
    RailSide side;
    C_PowerProfileWearCalculator& calc = side.calc;
    int found = 0;
    for (auto _ : state) {
        calc.features.clear();
        found = findFeatures(calc.featureOpts, calc.lastPoint(), calc.firstPoint(), calc.features);
        benchmark::DoNotOptimize(found);
    }
    state.counters["features"] = found;
    state.counters["points"] = calc.numPoints;
}
BENCHMARK(BM_FindFeaturesWholeRailSide);

// The calculator's own stretch: the face window (heights 0.19 to 0.21).
void BM_FindFeaturesFaceWindow(benchmark::State& state)
{
    RailSide side;
    C_PowerProfileWearCalculator& calc = side.calc;
    S_PPWCPoint* top = nullptr;
    S_PPWCPoint* bottom = calc.windowPoints(calc.faceZLow, calc.faceZLow + calc.faceZSpan, &top);
    int found = 0;
    for (auto _ : state) {
        calc.features.clear();
        found = findFeatures(calc.featureOpts, top, bottom, calc.features);
        benchmark::DoNotOptimize(found);
    }
    state.counters["features"] = found;
    state.counters["points"] = static_cast<double>(top - bottom + 1);
}
BENCHMARK(BM_FindFeaturesFaceWindow);

} // namespace

} // namespace railmeas
