// Intake of one full scan side and the height searches on it.

#include "powerprofilewearcalculator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace railmeas {

namespace {

// Must stay above 720, or the fold in scanPairs is cut short or lost.
constexpr int SCAN_POINTS = 1536;

// A scan-like side in raw order (y, z pairs): a rising face with a little
// noise, a few dropouts and one stretch that folds back under itself.
std::vector<double> scanPairs()
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> noise(-2e-5, 2e-5);
    std::vector<double> pairs;
    for (int i = 0; i < SCAN_POINTS; ++i) {
        // 0.1 * i is computed first, as a double, so the division is not an integer one. Heights
        // run from 0.15 to just under 0.25 in steps of about 0.000065.
        double z = 0.15 + 0.1 * i / SCAN_POINTS;
        double y = 1.0 + 0.002 * std::sin(i * 0.01) + noise(rng);
        // The shift is worth between seven and eight steps: point 700 drops to between the heights
        // of points 692 and 693.
        if (i >= 700 && i < 720)
            z -= 0.0005; // fold
        // Starts with the very first pair and hits 16 of the 1536 (0, 97, ... 1455); y keeps its
        // number.
        if (i % 97 == 0)
            z = quietNaN(); // dropout
        pairs.push_back(y);
        pairs.push_back(z);
    }
    return pairs;
}

std::vector<double> inLayout(const std::vector<double>& pairs, bool interleaved)
{
    if (interleaved)
        return pairs;
    // All y first, then all z: y0 z0 y1 z1 becomes y0 y1 z0 z1.
    const size_t n = pairs.size() / 2;
    std::vector<double> blocks(pairs.size());
    for (size_t i = 0; i < n; ++i) {
        blocks[i] = pairs[2 * i];
        blocks[n + i] = pairs[2 * i + 1];
    }
    return blocks;
}

void BM_SetPoints(benchmark::State& state)
{
    const bool interleaved = state.range(0) != 0;
    const std::vector<double> raw = inLayout(scanPairs(), interleaved);
    S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
    opts.interleaved = interleaved;
    C_PowerProfileWearCalculator calc(opts);
    // One intake ahead of the timing, so that the first allocation is not counted and buffer
    // starts from a filled calculator.
    calc.setPoints(raw.data());
    const S_PPWCPoint* buffer = calc.pointBuffer;
    int64_t reallocations = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calc.setPoints(raw.data()));
        reallocations += calc.pointBuffer != buffer;
        buffer = calc.pointBuffer;
        benchmark::ClobberMemory();
    }
    state.counters["takenIn"] = calc.numPoints;
    state.counters["bufferReallocations"] = static_cast<double>(reallocations);
    state.SetItemsProcessed(state.iterations() * SCAN_POINTS);
    state.SetLabel(interleaved ? "interleaved" : "two blocks");
}
BENCHMARK(BM_SetPoints)->Arg(1)->Arg(0);

// Members are initialised in this order, so raw is filled before the constructor body hands it to
// calc, and it lives as long as calc does.
struct TakenIn
{
    std::vector<double> raw = scanPairs();
    C_PowerProfileWearCalculator calc{options()};
    std::vector<double> heights;

    TakenIn()
    {
        calc.setPoints(raw.data());
        std::mt19937 rng(7);
        // Reaches 0.01 beyond the side at both ends, so some searches fall below or above all its
        // points.
        std::uniform_real_distribution<double> z(0.14, 0.26);
        for (int i = 0; i < 1024; ++i)
            heights.push_back(z(rng));
    }
    static S_PPWCOpts options()
    {
        S_PPWCOpts o = C_PowerProfileWearCalculator::getDefaultOptions();
        o.interleaved = true;
        return o;
    }
};

void BM_LocateZ(benchmark::State& state)
{
    TakenIn t;
    size_t i = 0;
    for (auto _ : state) {
        S_PPWCPoint* before = nullptr;
        // The mask wraps the index (1024 becomes 0), which works because the number of heights is
        // a power of two.
        benchmark::DoNotOptimize(t.calc.locateZ(t.heights[i++ & 1023], &before));
        benchmark::DoNotOptimize(before);
    }
}
BENCHMARK(BM_LocateZ);

void BM_WindowPoints(benchmark::State& state)
{
    TakenIn t;
    size_t i = 0;
    for (auto _ : state) {
        // The window spans about 307 raw steps in the middle of the side, fewer or none near its
        // top.
        const double zLow = t.heights[i++ & 1023];
        S_PPWCPoint* top = nullptr;
        benchmark::DoNotOptimize(t.calc.windowPoints(zLow, zLow + 0.02, &top));
        benchmark::DoNotOptimize(top);
    }
}
BENCHMARK(BM_WindowPoints);

} // namespace

} // namespace railmeas
