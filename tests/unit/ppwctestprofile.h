#pragma once
// Small hand-made profiles for the wear calculator's feature tests. The
// points go through the real intake (interleaved, right side, in order), so
// that adjacency and gap markers are those of a taken-in profile; the
// profile must therefore rise and must not hold two gaps in a row.

#include "powerprofilewearcalculator.h"
#include "ppwcfeatures.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace railmeas {

// A gap marker in a test profile.
inline const S_PPWCPoint GAP{};

inline S_PPWCOpts interleavedRightSide()
{
    S_PPWCOpts o = S_PPWCOpts::getDefaultOptions();
    o.interleaved = true;
    return o;
}

struct TestProfile
{
    TestProfile(std::initializer_list<S_PPWCPoint> pts) : TestProfile(std::vector<S_PPWCPoint>(pts)) {}
    explicit TestProfile(const std::vector<S_PPWCPoint>& pts) : calc(interleavedRightSide())
    {
        for (const S_PPWCPoint& p : pts) {
            raw.push_back(p.y);
            raw.push_back(p.z);
        }
        calc.setPoints(raw.data(), static_cast<uint32_t>(pts.size()));
        EXPECT_EQ(static_cast<int32_t>(pts.size()), calc.numPoints) << "the intake changed the test profile";
    }

    S_PPWCPoint* operator[](int i) { return calc.points + i; }
    int indexOf(const S_PPWCPoint* p) const { return p == nullptr ? -1 : static_cast<int>(p - calc.points); }
    // The feature's ends as indices (first, second); -1 for a null end.
    std::pair<int, int> ends(const C_PPWCFeature& f) const { return {indexOf(f.first()), indexOf(f.second())}; }

    std::vector<double> raw;  // kept alive: the calculator refers to it
    C_PowerProfileWearCalculator calc;
};

} // namespace railmeas
