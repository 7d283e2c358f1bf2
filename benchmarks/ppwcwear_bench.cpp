// One whole side of a power-rail scan through the wear calculator: intake,
// face and edge search, wear computation and the per-point deviations, for
// a synthetic 1536-point worn side (the scanner's default point count).

#include "ppwcsides.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace railmeas {

using namespace ppwcsides;

namespace {

constexpr int32_t SIDE_POINTS = 1536;

// The worn side of the tests, continued above its top corner by a steep top
// region to the scanner's point count.
std::unique_ptr<C_Curve> wornScannerSide()
{
    auto curve = std::make_unique<C_Curve>(nullptr, 0, PPU, true);
    wornSide(*curve);
    const int32_t missing = SIDE_POINTS - curve->getCount();
    const double rise = (missing + 2) / static_cast<double>(PPU);
    curve->addStraightSegment(0.335, 1.01, 0.335 + rise, 1.01 + rise / 4);
    return curve;
}

RawSide scannerRaw(bool rightSide)
{
    const std::unique_ptr<C_Curve> curve = wornScannerSide();
    RawSide side = rightSide ? rightRaw(*curve) : leftRaw(*curve);
    // Exactly the scanner's count: drop what the last segment drew beyond it
    // (the top of the right side, the first raw points of the left side).
    if (!rightSide)
        side.raw.erase(side.raw.begin(), side.raw.begin() + 2 * (side.count - SIDE_POINTS));
    side.raw.resize(2 * static_cast<size_t>(SIDE_POINTS));
    side.count = SIDE_POINTS;
    return side;
}

void wholeSide(benchmark::State& state, bool rightSide)
{
    const RawSide side = scannerRaw(rightSide);
    C_PowerProfileWearCalculator calc(interleavedOptions(rightSide));
    std::vector<double> deviations(SIDE_POINTS);
    for (auto _ : state) {
        calc.setPoints(side.raw.data(), SIDE_POINTS);
        calc.compute();
        calc.computeWear();
        benchmark::DoNotOptimize(calc.getWearDeviations(deviations.data(), SIDE_POINTS));
        benchmark::ClobberMemory();
    }
    if (!(calc.getMaxWear() > 0.0019 && calc.getMaxWear() < 0.0021))
        state.SkipWithError("the synthetic side lost its wear");
    state.SetItemsProcessed(state.iterations());
}

void BM_WearWholeRightSide(benchmark::State& state)
{
    wholeSide(state, true);
}

void BM_WearWholeLeftSide(benchmark::State& state)
{
    wholeSide(state, false);
}

// The intake alone, to tell its share of a whole side.
void BM_WearIntakeOnlyRightSide(benchmark::State& state)
{
    const RawSide side = scannerRaw(true);
    C_PowerProfileWearCalculator calc(interleavedOptions(true));
    for (auto _ : state) {
        benchmark::DoNotOptimize(calc.setPoints(side.raw.data(), SIDE_POINTS));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_WearIntakeOnlyRightSide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WearWholeRightSide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WearWholeLeftSide)->Unit(benchmark::kMicrosecond);

} // namespace railmeas
