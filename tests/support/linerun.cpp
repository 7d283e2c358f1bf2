/*
 * Generates a line plan, simulates a measuring run along it and reduces that run to what a matcher
 * receives. makeLinePlan draws the supports, makeLineRun interpolates the wire between them and
 * adds noise, exceedances and gaps, and measureRun filters the samples into turning points. A run
 * carries two km scales, the recorded one with the odometer's error and the true one of the plan;
 * samples are computed on the true scale, while measureRun reports on the recorded one. The
 * remaining functions write plans and samples in the tool's file formats.
 */
#include "linerun.h"

#include "catenaryfilter.h"
#include "filterparameters.h"
#include "signalfiles.h"
#include "valuetext.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace railmeas::testing {

namespace {

// splitmix64: the same numbers on every machine and library.
class Draw
{
public:
    explicit Draw(std::uint64_t seed) : m_state(seed) {}
    double uniform() // [0, 1)
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits fill a double's mantissa exactly, so the largest result is 1 - 2^-53 and
        // 1 itself is never reached.
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }
    double between(double a, double b) { return a + (b - a) * uniform(); }

private:
    std::uint64_t m_state;
};


// Metres rounded to the millimetre, so that plans read as written.
double toMillimetre(double km) { return std::round(km * 1e6) / 1e6; }

} // namespace

LinePlan makeLinePlan(const LinePlanSettings& settings)
{
    Draw draw(settings.seed);
    LinePlan plan;
    plan.hasStagger = true;
    plan.hasHeight = true;
    plan.fallingKm = settings.fallingKm;
    const double direction = settings.fallingKm ? -1.0 : 1.0;
    double km = settings.firstKm;
    long post = -1;
    int number = 0;
    for (std::size_t k = 0; k < settings.supports; ++k) {
        // Each support draws its span (except the first), then its stagger, then its height.
        // Another order or an extra draw would change the plan that belongs to a seed.
        if (k > 0)
            km = toMillimetre(km + direction * draw.between(settings.minSpanM, settings.maxSpanM) / 1000.0);
        // Numbered from the km post the line passed last, in line order.
        const long at = static_cast<long>(settings.fallingKm ? std::ceil(km) : std::floor(km));
        if (at != post) {
            post = at;
            number = 0;
        }
        ++number;
        PlanSupport s;
        s.name = std::to_string(post) + "/" + std::to_string(number);
        s.km = km;
        const double size = std::round(draw.between(settings.minStaggerMm, settings.maxStaggerMm));
        s.stagger = k % 2 == 0 ? -size : size;
        s.height = std::round(settings.heightMm + draw.between(-settings.heightSpreadMm, settings.heightSpreadMm));
        plan.supports.push_back(std::move(s));
    }
    return plan;
}

double LineRun::recordedKm(std::size_t sample) const
{
    // With samples 0.25 m apart, sample 4000 lies 1 km from the start.
    const double d = static_cast<double>(sample) * spacingM / 1000.0;
    return decreasingKm ? startKm - d : startKm + d;
}

double LineRun::truePlanKm(std::size_t sample) const
{
    const double d = static_cast<double>(sample) * trueSpacingM / 1000.0;
    return decreasingKm ? trueStartKm - d : trueStartKm + d;
}

LineRun makeLineRun(const LinePlan& plan, const LineRunSettings& settings)
{
    const std::size_t n = plan.supports.size();
    if (n < 2)
        throw std::invalid_argument("makeLineRun: the plan needs two supports");
    const std::size_t first = settings.first;
    const std::size_t last = settings.last == NO_INDEX ? n - 1 : settings.last;
    if (!(first < last && last < n))
        throw std::invalid_argument("makeLineRun: the stretch must hold two supports of the plan");
    // The seed is remapped so that a plan and a run with equal seeds do not share their numbers:
    // seed 1 starts the plan at 1 and the run at 7936.
    Draw draw(settings.seed * 7919 + 17);

    // The built stagger at each support: the design, off where asked, and
    // on the straight line between its neighbours where its registration
    // does not show.
    std::vector<double> built(n);
    for (std::size_t k = 0; k < n; ++k)
        built[k] = plan.supports[k].stagger;
    for (const auto& [k, off] : settings.builtOff)
        built.at(k) += off;
    // Runs after the offsets, so the neighbours count as built and an offset on the support itself
    // is overwritten. Of two adjacent supports in the list, the later entry uses the value already
    // computed for the earlier one.
    for (std::size_t k : settings.withoutTurningPoint) {
        if (k == 0 || k + 1 >= n)
            throw std::invalid_argument("makeLineRun: a support without a turning point needs two neighbours");
        const double a = plan.supports[k - 1].km, b = plan.supports[k + 1].km, x = plan.supports[k].km;
        // The fraction is the same for rising and falling km, as both differences change sign
        // together. Between 250 at km 70.00 and 310 at km 70.10, a support at km 70.04 gets 250 +
        // 60 * 0.4 = 274.
        built[k] = built[k - 1] + (built[k + 1] - built[k - 1]) * ((x - a) / (b - a));
    }

    std::vector<double> builtHeight(n);
    // A support without a design height gets 5500, because a NaN here would spread into the
    // heights of both adjoining spans.
    for (std::size_t k = 0; k < n; ++k)
        builtHeight[k] = std::isnan(plan.supports[k].height) ? 5500.0 : plan.supports[k].height;
    for (const auto& [k, off] : settings.builtHeightOff)
        builtHeight.at(k) += off;

    // The run in plan km: it travels from one end of the stretch to the other.
    LineRun run;
    run.spacingM = settings.spacingM;
    run.decreasingKm = settings.fallingKm;
    const double runDirection = settings.fallingKm ? -1.0 : 1.0;
    // The ends are ordered by km, not by index, since the plan may fall; the run's own direction
    // then decides at which end sample 0 lies.
    const double lo = std::min(plan.supports[first].km, plan.supports[last].km) - settings.leadM / 1000.0;
    const double hi = std::max(plan.supports[first].km, plan.supports[last].km) + settings.leadM / 1000.0;
    run.trueStartKm = settings.fallingKm ? hi : lo;
    // An odometer that counts long reaches its next sample too early: with a drift of 0.003,
    // samples recorded as 0.25 m apart are really about 0.24925 m apart.
    run.trueSpacingM = settings.spacingM / (1.0 + settings.drift);
    run.startKm = run.trueStartKm + runDirection * settings.startErrorM / 1000.0;
    // The division is cut to whole steps, and the one added is sample 0, so the run does not go
    // past its far end.
    const std::size_t count = static_cast<std::size_t>((hi - lo) * 1000.0 / run.trueSpacingM) + 1;

    // The plan's supports by rising km, for the interpolation.
    std::vector<std::size_t> byKm(n);
    // Reversing a falling plan gives the ascending order upper_bound needs; this relies on the km
    // being monotonic in line order. All supports take part, not just the stretch, so the lead-in
    // follows the real neighbouring spans.
    for (std::size_t k = 0; k < n; ++k)
        byKm[k] = plan.fallingKm ? n - 1 - k : k;
    std::vector<double> kmRising(n);
    for (std::size_t k = 0; k < n; ++k)
        kmRising[k] = plan.supports[byKm[k]].km;

    const auto wire = [&](double km) {
        const auto past = std::upper_bound(kmRising.begin(), kmRising.end(), km);
        // Beyond the plan the zigzag goes on: towards the other side over a
        // span of the typical length, so that the end supports turn too.
        const double span = 0.054;
        if (past == kmRising.begin()) {
            const double v = built[byKm.front()];
            // From v at the end support the value crosses zero after 27 m and reaches -v after 54
            // m, where min holds it: -300 becomes 0, then 300.
            return v - 2.0 * v * std::min(1.0, (kmRising.front() - km) / span);
        }
        if (past == kmRising.end()) {
            const double v = built[byKm.back()];
            return v - 2.0 * v * std::min(1.0, (km - kmRising.back()) / span);
        }
        // upper_bound finds the first support strictly beyond km, so the one before it is at or
        // behind km. Hence b is at least 1 and kb - ka is not zero.
        const std::size_t b = static_cast<std::size_t>(past - kmRising.begin());
        const double ka = kmRising[b - 1], kb = kmRising[b];
        const double va = built[byKm[b - 1]], vb = built[byKm[b]];
        return va + (vb - va) * ((km - ka) / (kb - ka));
    };

    // Unlike the stagger, the height stays at the end support's value beyond the plan, as it has
    // no zigzag to continue.
    const auto height = [&](double km) {
        const auto past = std::upper_bound(kmRising.begin(), kmRising.end(), km);
        if (past == kmRising.begin())
            return builtHeight[byKm.front()];
        if (past == kmRising.end())
            return builtHeight[byKm.back()];
        const std::size_t b = static_cast<std::size_t>(past - kmRising.begin());
        const double ka = kmRising[b - 1], kb = kmRising[b];
        const double va = builtHeight[byKm[b - 1]], vb = builtHeight[byKm[b]];
        return va + (vb - va) * ((km - ka) / (kb - ka));
    };

    run.samples.resize(count);
    run.heights.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double km = run.truePlanKm(i);
        double value = wire(km);
        for (const PlantedExceedance& e : settings.exceedances) {
            // Offset and length follow the plan's line order, whichever way the train runs. On a
            // falling plan, 20 m after a support at km 70.000 for 3 m covers km 69.980 to 69.977.
            // Where exceedances overlap, the last in the list wins.
            const double planDirection = plan.fallingKm ? -1.0 : 1.0;
            const double a = plan.supports.at(e.afterSupport).km + planDirection * e.offsetM / 1000.0;
            const double b = a + planDirection * e.lengthM / 1000.0;
            if (km >= std::min(a, b) && km <= std::max(a, b))
                value = e.value;
        }
        // Noise comes after the exceedance, so a planted value varies by noiseMm too. Every sample
        // draws twice, and the gaps draw only after this loop, so hiding other supports leaves the
        // noise unchanged.
        value += draw.between(-settings.noiseMm, settings.noiseMm);
        run.samples[i] = static_cast<float>(value);
        run.heights[i] = static_cast<float>(height(km) + draw.between(-settings.noiseMm, settings.noiseMm));
    }

    run.supportSample.assign(n, NO_INDEX);
    for (std::size_t k = 0; k < n; ++k) {
        const double km = plan.supports[k].km;
        if (km < lo || km > hi)
            continue;
        const double along = std::fabs(km - run.trueStartKm) * 1000.0 / run.trueSpacingM;
        // Rounding to the nearest sample can land one past the end, because count was cut down;
        // min keeps the index valid.
        run.supportSample[k] = std::min(count - 1, static_cast<std::size_t>(std::llround(along)));
    }
    // The gaps around the hidden supports, placed a little off centre.
    for (std::size_t k : settings.hidden) {
        const std::size_t at = run.supportSample.at(k);
        if (at == NO_INDEX)
            throw std::invalid_argument("makeLineRun: a hidden support outside the run");
        const double half = settings.gapM / 2.0 / run.trueSpacingM;
        // The shift is at most a quarter of the gap to either side and half the gap extends each
        // way, so the support stays inside. A 30 m gap moves by up to 7.5 m and still covers at
        // least 7.5 m on both sides of it.
        const double shift = draw.between(-0.25, 0.25) * settings.gapM / run.trueSpacingM;
        const double a = std::max(0.0, static_cast<double>(at) + shift - half);
        const double b = std::min(static_cast<double>(count - 1), static_cast<double>(at) + shift + half);
        const std::size_t ga = static_cast<std::size_t>(a), gb = static_cast<std::size_t>(b);
        for (std::size_t i = ga; i <= gb; ++i)
            run.samples[i] = run.heights[i] = std::numeric_limits<float>::quiet_NaN();
        run.gaps.emplace_back(ga, gb);
    }
    // The hidden supports may be listed in any order, and a train running against the plan meets
    // them in reverse. Gaps that touch or overlap remain separate entries here.
    std::sort(run.gaps.begin(), run.gaps.end());
    return run;
}

// Uses only the samples and the recorded km, never the truth fields, so a matcher gets no help
// from the simulation. The run needs at least one sample, because the last km is taken at size -
// 1.
MeasuredRun measureRun(const LineRun& run)
{
    CatenaryStaggerFilter filter(CatenaryStaggerDefaults::maximumDistance, CatenaryStaggerDefaults::insensitivityRange,
                                 CatenaryStaggerDefaults::medianWindowLength,
                                 CatenaryStaggerDefaults::averageWindowLength);
    std::vector<double> filtered;
    filter.filterSignal(run.samples.data(), run.samples.size(), filtered);
    MeasuredRun measured;
    measured.firstKm = run.recordedKm(0);
    measured.lastKm = run.recordedKm(run.samples.size() - 1);
    // The stretches not measured: the raw samples' gaps.
    std::vector<std::pair<std::size_t, std::size_t>> gaps;
    // Finds the gaps again from the NaN samples instead of taking run.gaps, so adjoining gaps
    // merge into one. NaN at samples 5 to 7 gives the pair (5, 7), and the scan goes on at 8.
    for (std::size_t i = 0; i < run.samples.size();) {
        if (!std::isnan(run.samples[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < run.samples.size() && std::isnan(run.samples[j + 1]))
            ++j;
        gaps.emplace_back(i, j);
        measured.unmeasured.push_back({run.recordedKm(i), run.recordedKm(j)});
        i = j + 1;
    }
    // The filters carry values this many samples into a gap.
    const std::size_t reach = 12;
    // A gap from sample 100 to 200 marks turning points from 88 to 212. The reach is added on both
    // sides of the comparisons rather than subtracted, since an unsigned index near 0 would wrap
    // round.
    for (const TurningPoint& t : filter.turningPoints()) {
        MeasuredSupport m;
        m.sample = t.index;
        m.km = run.recordedKm(t.index);
        m.stagger = t.value;
        for (const auto& [a, b] : gaps)
            if (t.index + reach >= a && t.index <= b + reach)
                m.atDropoutEdge = true;
        measured.supports.push_back(m);
    }
    return measured;
}

std::string linePlanCsv(const LinePlan& plan)
{
    std::string out = "support,km";
    if (plan.hasStagger)
        out += ",stagger";
    if (plan.hasHeight)
        out += ",height";
    for (const std::string& c : plan.extraColumns)
        out += "," + c;
    out += "\n";
    for (const PlanSupport& s : plan.supports) {
        out += s.name + "," + numberText(s.km);
        // An unknown value, NaN, leaves its field empty but keeps the comma, so later columns stay
        // under their headings. Names and extra fields are written without quoting and must not
        // contain a comma.
        if (plan.hasStagger)
            out += "," + (std::isnan(s.stagger) ? std::string() : numberText(s.stagger));
        if (plan.hasHeight)
            out += "," + (std::isnan(s.height) ? std::string() : numberText(s.height));
        for (const std::string& e : s.extra)
            out += "," + e;
        out += "\n";
    }
    return out;
}

std::string numberText(double value)
{
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    return std::string(text, formatShortestValue(text, value));
}

bool writeSignal(const std::string& path, const std::vector<float>& samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The header's size sets where the samples begin: sample i follows at SIGNAL_FILE_HEADER_SIZE
    // + 4 * i.
    const std::vector<char> header(SIGNAL_FILE_HEADER_SIZE, 0);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return static_cast<bool>(out);
}

} // namespace railmeas::testing
