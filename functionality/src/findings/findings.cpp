#include "findings.h"

#include "diagnostics.h"
#include "findingsparts.h"
#include "processorcount.h"
#include "valuetext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <limits>
#include <utility>

namespace railmeas {

namespace {

constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

std::string numberText(double value)
{
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    return std::string(text, formatShortestValue(text, value));
}

[[noreturn]] void reject(FindingsParameter parameter, const std::string& problem,
                         std::vector<FindingsParameter> related = {})
{
    throw FindingsParameterError(parameter, problem, std::move(related));
}

// A limit in the channel's unit or a length in metres: finite, not negative.
void checkLimit(const std::optional<double>& limit, FindingsParameter parameter)
{
    if (limit && !(std::isfinite(*limit) && *limit >= 0.0))
        reject(parameter, "must be a finite number, at least 0, not " + numberText(*limit));
}

} // namespace

// ---------------------------------------------------------------- parameters

const char* findingsParameterName(FindingsParameter parameter)
{
    switch (parameter) {
    case FindingsParameter::sample_spacing: return "sample_spacing";
    case FindingsParameter::start_km: return "start_km";
    case FindingsParameter::decreasing_km: return "decreasing_km";
    case FindingsParameter::positions: return "positions";
    case FindingsParameter::stagger_limit: return "stagger_limit";
    case FindingsParameter::height_min: return "height_min";
    case FindingsParameter::height_max: return "height_max";
    case FindingsParameter::gradient_limit: return "gradient_limit";
    case FindingsParameter::gradient_base: return "gradient_base";
    case FindingsParameter::dropout_length: return "dropout_length";
    case FindingsParameter::span_limit: return "span_limit";
    }
    return "?";
}

namespace {

// "NAME: problem", each "{}" of problem the next of related, the names given by nameOf.
std::string describeProblem(FindingsParameter parameter, const std::string& problem,
                            const std::vector<FindingsParameter>& related,
                            const std::function<std::string(FindingsParameter)>& nameOf)
{
    std::string text = nameOf(parameter) + ": ";
    std::size_t next = 0;
    for (std::size_t at = 0; at < problem.size(); ++at) {
        if (problem.compare(at, 2, "{}") == 0 && next < related.size()) {
            text += nameOf(related[next++]);
            ++at;
        } else {
            text += problem[at];
        }
    }
    return text;
}

std::string libraryName(FindingsParameter parameter)
{
    return findingsParameterName(parameter);
}

} // namespace

FindingsParameterError::FindingsParameterError(FindingsParameter parameter, const std::string& problem,
                                               std::vector<FindingsParameter> related)
    : ParameterError(findingsParameterName(parameter), describeProblem(parameter, problem, related, libraryName)),
      m_parameter(parameter), m_problem(problem), m_related(std::move(related))
{
}

std::string FindingsParameterError::describe(const std::function<std::string(FindingsParameter)>& nameOf) const
{
    return describeProblem(m_parameter, m_problem, m_related, nameOf);
}

// ---------------------------------------------------------------- positions

TrackPositions TrackPositions::evenlySpaced(double spacingMetres, double startKm, bool decreasing)
{
    if (!(std::isfinite(spacingMetres) && spacingMetres > 0.0))
        reject(FindingsParameter::sample_spacing,
               "must be a positive finite number of metres, not " + numberText(spacingMetres));
    if (spacingMetres < MIN_SAMPLE_SPACING_M)
        reject(FindingsParameter::sample_spacing,
               "must be at least " + numberText(MIN_SAMPLE_SPACING_M) + " m, not " + numberText(spacingMetres) +
                   ": km are written to the millimetre, and neighbouring samples could not be told apart");
    if (!std::isfinite(startKm))
        reject(FindingsParameter::start_km, "must be a finite number of km, not " + numberText(startKm));
    TrackPositions positions;
    positions.m_kind = Kind::evenlySpaced;
    positions.m_spacing = spacingMetres;
    positions.m_startKm = startKm;
    positions.m_decreasing = decreasing;
    return positions;
}

TrackPositions TrackPositions::perSample(std::vector<double> km)
{
    int direction = 0; // +1 rising, -1 falling, 0 not yet known
    for (std::size_t i = 0; i < km.size(); ++i) {
        if (!std::isfinite(km[i]))
            reject(FindingsParameter::positions, "position " + std::to_string(i) + " (counting from 0) is " +
                                                     numberText(km[i]) + ", not a finite number of km");
        if (i == 0 || km[i] == km[i - 1])
            continue;
        const int step = km[i] > km[i - 1] ? 1 : -1;
        if (direction == 0)
            direction = step;
        else if (step != direction)
            reject(FindingsParameter::positions,
                   "are not monotone: position " + std::to_string(i) + " (counting from 0) is " +
                       numberText(km[i]) + " km after " + numberText(km[i - 1]) + " km, against the " +
                       (direction > 0 ? "rising" : "falling") + " positions before it");
    }
    TrackPositions positions;
    positions.m_kind = Kind::perSample;
    positions.m_km = std::move(km);
    return positions;
}

TrackPositions TrackPositions::fromParameters(std::optional<double> spacingMetres, std::optional<double> startKm,
                                              bool decreasing, std::optional<std::vector<double>> km)
{
    if (km) {
        // The positions place every sample: a spacing, start or direction
        // beside them would be silently dropped.
        if (spacingMetres)
            reject(FindingsParameter::positions, "cannot be given with {}: the positions place every sample",
                   {FindingsParameter::sample_spacing});
        if (startKm)
            reject(FindingsParameter::positions, "cannot be given with {}: the positions place every sample",
                   {FindingsParameter::start_km});
        if (decreasing)
            reject(FindingsParameter::positions,
                   "cannot be given with {}: the positions say the direction themselves",
                   {FindingsParameter::decreasing_km});
        return perSample(std::move(*km));
    }
    if (spacingMetres)
        return evenlySpaced(*spacingMetres, startKm.value_or(0.0), decreasing);
    if (startKm)
        reject(FindingsParameter::start_km, "needs {}: the position of sample 0 alone places no other sample",
               {FindingsParameter::sample_spacing});
    if (decreasing)
        reject(FindingsParameter::decreasing_km, "needs {}", {FindingsParameter::sample_spacing});
    return {};
}

double TrackPositions::km(std::size_t i) const
{
    switch (m_kind) {
    case Kind::none: return NO_VALUE;
    case Kind::evenlySpaced: {
        const double travelled = static_cast<double>(i) * m_spacing / 1000.0;
        return m_decreasing ? m_startKm - travelled : m_startKm + travelled;
    }
    case Kind::perSample: RAILMEAS_REQUIRE(i < m_km.size()); return m_km[i];
    }
    return NO_VALUE;
}

double TrackPositions::metresBetween(std::size_t i, std::size_t j) const
{
    return std::fabs(km(j) - km(i)) * 1000.0;
}

double TrackPositions::spanMetres(std::size_t i, std::size_t j) const
{
    if (m_kind == Kind::evenlySpaced)
        return static_cast<double>(j > i ? j - i : i - j) * m_spacing;
    return metresBetween(i, j);
}

double TrackPositions::extentMetres(std::size_t first, std::size_t last) const
{
    RAILMEAS_REQUIRE(first <= last);
    switch (m_kind) {
    case Kind::none: return NO_VALUE;
    case Kind::evenlySpaced: return static_cast<double>(last - first + 1) * m_spacing;
    case Kind::perSample: {
        RAILMEAS_REQUIRE(last < m_km.size());
        const std::size_t n = m_km.size();
        if (n == 1)
            return 0.0;
        // Half-way to each neighbour; beyond an end, half the one
        // neighbour's spacing.
        const double from = first == 0 ? m_km[0] - (m_km[1] - m_km[0]) / 2 : (m_km[first - 1] + m_km[first]) / 2;
        const double to =
            last == n - 1 ? m_km[n - 1] + (m_km[n - 1] - m_km[n - 2]) / 2 : (m_km[last] + m_km[last + 1]) / 2;
        return std::fabs(to - from) * 1000.0;
    }
    }
    return NO_VALUE;
}

void TrackPositions::checkReach(std::size_t samples) const
{
    if (m_kind != Kind::evenlySpaced || samples == 0)
        return;
    // The km must resolve a tenth of a millimetre wherever the samples lie,
    // so that rounding to the millimetre tells neighbours apart.
    constexpr double RESOLUTION_KM = 1e-7;
    const auto resolves = [](double km) {
        return std::isfinite(km) && std::nextafter(std::fabs(km), INFINITY) - std::fabs(km) <= RESOLUTION_KM;
    };
    if (!resolves(m_startKm))
        reject(FindingsParameter::start_km, numberText(m_startKm) +
                                                " km is too far out: km there cannot tell samples a millimetre "
                                                "apart; give the km along the line");
    const double lastKm = km(samples - 1);
    if (!resolves(lastKm))
        reject(FindingsParameter::sample_spacing,
               numberText(m_spacing) + " m places sample " + std::to_string(samples - 1) + " at " +
                   numberText(lastKm) + " km, where km cannot tell samples a millimetre apart; give the "
                   "spacing in metres");
}

// ---------------------------------------------------------------- measured samples

namespace {

template <typename Sample>
std::vector<std::uint8_t> measuredOf(std::span<const Sample> raw, const ValueRangeSpecs& range)
{
    const RemoveDistantValuesFilter check(range);
    std::vector<std::uint8_t> measured(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        measured[i] = !std::isnan(check.filterPoint(static_cast<double>(raw[i])));
    return measured;
}

} // namespace

std::vector<std::uint8_t> measuredSamples(std::span<const float> raw, const ValueRangeSpecs& range)
{
    return measuredOf(raw, range);
}

std::vector<std::uint8_t> measuredSamples(std::span<const double> raw, const ValueRangeSpecs& range)
{
    return measuredOf(raw, range);
}

bool mostlyOutOfRange(std::size_t refused, std::size_t samples)
{
    return static_cast<double>(refused) > MOSTLY_OUT_OF_RANGE_SHARE * static_cast<double>(samples);
}

// ---------------------------------------------------------------- limits

void applyFindingDefaults(FindingLimits& limits, const TrackPositions& positions)
{
    if (positions.known() && !limits.dropoutLength)
        limits.dropoutLength = DEFAULT_DROPOUT_LENGTH_M;
}

void checkFindingLimits(const FindingLimits& limits, const TrackPositions& positions)
{
    checkLimit(limits.staggerLimit, FindingsParameter::stagger_limit);
    checkLimit(limits.heightMin, FindingsParameter::height_min);
    checkLimit(limits.heightMax, FindingsParameter::height_max);
    checkLimit(limits.gradientLimit, FindingsParameter::gradient_limit);
    checkLimit(limits.gradientBase, FindingsParameter::gradient_base);
    checkLimit(limits.dropoutLength, FindingsParameter::dropout_length);
    checkLimit(limits.spanLimit, FindingsParameter::span_limit);
    // A gradient over no distance is no gradient (a standing train's
    // neighbours would divide by zero).
    if (limits.gradientBase && !(*limits.gradientBase > 0.0))
        reject(FindingsParameter::gradient_base, "must be more than 0 m, not " + numberText(*limits.gradientBase));
    if (limits.heightMin && limits.heightMax && !(*limits.heightMin < *limits.heightMax))
        reject(FindingsParameter::height_min,
               numberText(*limits.heightMin) + " must be below {} (" + numberText(*limits.heightMax) + ")",
               {FindingsParameter::height_max});
    if (limits.gradientLimit && !limits.gradientBase)
        reject(FindingsParameter::gradient_base, "is needed with {}: the metres over which the gradient is taken",
               {FindingsParameter::gradient_limit});
    if (limits.gradientBase && !limits.gradientLimit)
        reject(FindingsParameter::gradient_limit, "is needed with {}", {FindingsParameter::gradient_base});
    const auto needsPositions = [&](const std::optional<double>& limit, FindingsParameter parameter) {
        if (limit && !positions.known())
            reject(parameter, "needs {} or {}: without positions along the track there are no metres",
                   {FindingsParameter::sample_spacing, FindingsParameter::positions});
    };
    needsPositions(limits.gradientBase, FindingsParameter::gradient_base);
    needsPositions(limits.dropoutLength, FindingsParameter::dropout_length);
    needsPositions(limits.spanLimit, FindingsParameter::span_limit);
    if (limits.gradientBase && !positions.isPerSample()) {
        if (std::round(*limits.gradientBase / positions.spacingMetres()) < 1.0)
            reject(FindingsParameter::gradient_base,
                   "must be at least half the sample spacing (" + numberText(positions.spacingMetres()) +
                       " m), not " + numberText(*limits.gradientBase));
    }
}

// ---------------------------------------------------------------- results

const char* findingKindName(FindingKind kind)
{
    switch (kind) {
    case FindingKind::stagger: return "stagger";
    case FindingKind::height_low: return "height_low";
    case FindingKind::height_high: return "height_high";
    case FindingKind::gradient: return "gradient";
    case FindingKind::dropout: return "dropout";
    case FindingKind::span: return "span";
    case FindingKind::stagger_design: return "stagger_design";
    case FindingKind::height_design: return "height_design";
    case FindingKind::support_missing: return "support_missing";
    }
    return "?";
}

// ---------------------------------------------------------------- finding runs

namespace {

constexpr std::size_t KIND_COUNT = 6;

// A maximal run being followed: its first sample, its last (for a gradient
// the second sample of its last pair, lastPair that pair's first), and its
// peak so far (the sample farthest beyond the limit, the first one on ties).
struct OpenRun
{
    bool open = false;
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t lastPair = 0;
    std::size_t peakAt = 0;
    double peak = 0.0;
    double beyond = 0.0; // how far the peak lies beyond the limit, on the run's own scale
};

struct ClosedRun
{
    std::size_t first;
    std::size_t last;
    std::size_t lastPair; // where a run of the next part joins on: lastPair + 1
    std::size_t peakAt;
    double peak;
    double beyond;
};

} // namespace

struct FindingsFinder::State
{
    FindingLimits limits;
    std::shared_ptr<const TrackPositions> positions; // never null
    std::string unit;
    std::size_t fed = 0;

    bool stagger = false, low = false, high = false, gradient = false;
    bool gaps = false; // the runs of samples not measured are followed (there are positions)
    double staggerLimit = 0, heightMin = 0, heightMax = 0;
    double gradientLimit = 0;
    double gradientBase = 0;
    double dropoutLength = DEFAULT_DROPOUT_LENGTH_M; // the given one, else the default (supports and spans)
    double quietLow = -std::numeric_limits<double>::infinity(); // values within [quietLow, quietHigh] start no run
    double quietHigh = std::numeric_limits<double>::infinity();
    std::size_t gradientOffset = 0;  // samples from i to j with an even spacing
    double gradientDistance = 0;     // metres from i to j with an even spacing
    double quietDifference = 0;      // a change this small is within the gradient limit (quietPairs)

    OpenRun runs[KIND_COUNT];
    // Every run of samples not measured is kept in closed[dropout]; the
    // dropouts among them are chosen by their length at the end.
    std::vector<ClosedRun> closed[KIND_COUNT];
    bool inGap = false;
    std::size_t gapFirst = 0;
    // A part of a whole array: gradients only for samples below gradientCap.
    std::size_t gradientCap = std::numeric_limits<std::size_t>::max();

    // The values of the samples from pendingFirst on that still wait for
    // their partner one gradient base later; pendingHead is where sample
    // pendingFirst is stored.
    std::vector<double> pending;
    std::size_t pendingHead = 0;
    std::size_t pendingFirst = 0;

    static void extend(OpenRun& run, std::size_t i, double value, double beyond, std::size_t last)
    {
        if (!run.open) {
            run = {true, i, last, i, i, value, beyond};
            return;
        }
        run.last = last;
        run.lastPair = i;
        if (beyond > run.beyond) {
            run.peakAt = i;
            run.peak = value;
            run.beyond = beyond;
        }
    }

    void close(FindingKind kind)
    {
        OpenRun& run = runs[static_cast<int>(kind)];
        if (!run.open)
            return;
        closed[static_cast<int>(kind)].push_back({run.first, run.last, run.lastPair, run.peakAt, run.peak, run.beyond});
        run.open = false;
    }

    void closeGap(std::size_t last)
    {
        inGap = false;
        closed[static_cast<int>(FindingKind::dropout)].push_back({gapFirst, last, last, 0, NO_VALUE, 0.0});
    }

    // Whether sample j lies one gradient base or more beyond sample i.
    bool reaches(std::size_t i, std::size_t j) const
    {
        return positions->isPerSample() ? positions->metresBetween(i, j) >= gradientBase : j - i >= gradientOffset;
    }

    // The change from sample i to its partner j, divided by their distance.
    // A sample not measured or without a value at either end makes it NaN:
    // no finding, and the end of a run.
    void compare(std::size_t i, std::size_t j, double vi, double vj, double metres)
    {
        const double slope = (vj - vi) / metres;
        if (std::fabs(slope) > gradientLimit)
            extend(runs[static_cast<int>(FindingKind::gradient)], i, slope, std::fabs(slope), j);
        else
            close(FindingKind::gradient);
    }

    // Where nothing is open, QUIET_BLOCK samples are checked at once: a
    // stretch within every limit is passed over without a branch per sample.
    static constexpr std::size_t QUIET_BLOCK = 16;

    // Whether every one of QUIET_BLOCK values lies within [quietLow,
    // quietHigh], the values no value limit finds (a NaN does not).
    bool quietValues(const double* v) const
    {
        int outside = 0;
        for (std::size_t k = 0; k < QUIET_BLOCK; ++k)
            outside |= static_cast<int>(!(v[k] >= quietLow)) | static_cast<int>(!(v[k] <= quietHigh));
        return outside == 0;
    }

    // Whether no pair of QUIET_BLOCK pairs (a[k], b[k]) an even spacing
    // apart is steeper than the limit (a NaN is). A multiplication instead of
    // compare's division, with a margin far beyond the roundings of either:
    // a change within quietDifference is within the limit by compare's test
    // too, and a block with one beyond it is compared pair by pair.
    bool quietPairs(const double* a, const double* b) const
    {
        int outside = 0;
        for (std::size_t k = 0; k < QUIET_BLOCK; ++k)
            outside |= static_cast<int>(!(std::fabs(b[k] - a[k]) <= quietDifference));
        return outside == 0;
    }

    // One sample for the value limits and the gaps; gap: not measured (its
    // value is NaN then).
    void step(double v, std::size_t i, bool gap)
    {
        if (gap) {
            if (gaps && !inGap) {
                inGap = true;
                gapFirst = i;
            }
        } else if (inGap) {
            closeGap(i - 1);
        }
        if (v != v) {
            close(FindingKind::stagger);
            close(FindingKind::height_low);
            close(FindingKind::height_high);
            return;
        }
        if (stagger) {
            const double magnitude = std::fabs(v);
            if (magnitude > staggerLimit)
                extend(runs[static_cast<int>(FindingKind::stagger)], i, v, magnitude, i);
            else
                close(FindingKind::stagger);
        }
        if (low) {
            if (v < heightMin)
                extend(runs[static_cast<int>(FindingKind::height_low)], i, v, -v, i);
            else
                close(FindingKind::height_low);
        }
        if (high) {
            if (v > heightMax)
                extend(runs[static_cast<int>(FindingKind::height_high)], i, v, v, i);
            else
                close(FindingKind::height_high);
        }
    }

    bool valueRunOpen() const
    {
        return inGap || runs[static_cast<int>(FindingKind::stagger)].open ||
               runs[static_cast<int>(FindingKind::height_low)].open ||
               runs[static_cast<int>(FindingKind::height_high)].open;
    }

    // Whether all of QUIET_BLOCK samples were measured (measured null: all are).
    static bool allMeasured(const std::uint8_t* measured)
    {
        if (!measured)
            return true;
        int missing = 0;
        for (std::size_t k = 0; k < QUIET_BLOCK; ++k)
            missing |= static_cast<int>(measured[k] == 0);
        return missing == 0;
    }

    // The value of sample k of a block: NaN where it was not measured.
    static double valueOf(const double* v, const std::uint8_t* measured, std::size_t k)
    {
        return measured && !measured[k] ? NO_VALUE : v[k];
    }

    // v: the filtered values; measured: null when the samples with a value
    // are the measured ones.
    void scanValues(const double* v, const std::uint8_t* measured, std::size_t n)
    {
        std::size_t k = 0;
        const auto gapAt = [&](std::size_t s) { return measured ? measured[s] == 0 : v[s] != v[s]; };
        while (k < n) {
            if (k + QUIET_BLOCK <= n && !valueRunOpen()) {
                // A quiet block holds no NaN and no sample not measured.
                if (quietValues(v + k) && allMeasured(measured ? measured + k : nullptr)) {
                    k += QUIET_BLOCK;
                    continue;
                }
                for (const std::size_t end = k + QUIET_BLOCK; k < end; ++k)
                    step(valueOf(v, measured, k), fed + k, gapAt(k));
                continue;
            }
            step(valueOf(v, measured, k), fed + k, gapAt(k));
            ++k;
        }
    }

    // The gradient pairs whose later sample is among the samples fed so far
    // and the block (measured as in scanValues). pending keeps the values
    // still waiting for theirs, NaN where not measured: pending[pendingHead]
    // is sample pendingFirst.
    void scanGradient(std::span<const double> block, const std::uint8_t* measured)
    {
        const std::size_t end = fed + block.size();
        if (positions->isPerSample()) {
            for (std::size_t k = 0; k < block.size(); ++k)
                pending.push_back(valueOf(block.data(), measured, k));
            for (std::size_t n = fed; n < end; ++n) {
                const double later = pending[pendingHead + (n - pendingFirst)];
                while (pendingFirst < n && pendingFirst < gradientCap && reaches(pendingFirst, n)) {
                    compare(pendingFirst, n, pending[pendingHead], later, positions->metresBetween(pendingFirst, n));
                    ++pendingFirst;
                    ++pendingHead;
                }
            }
            // Drop the compared values once they are most of the buffer.
            if (pendingHead > 0 && pendingHead * 2 >= pending.size()) {
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingHead));
                pendingHead = 0;
            }
            return;
        }
        // Even spacing: sample i pairs with sample i + offset, for every i
        // below `last`. Pending holds fewer than offset values.
        const std::size_t offset = gradientOffset;
        const std::size_t last = std::min(end > offset ? end - offset : 0, std::max(gradientCap, pendingFirst));
        const auto value = [&](std::size_t s) {
            return s < fed ? pending[pendingHead + (s - pendingFirst)] : valueOf(block.data(), measured, s - fed);
        };
        std::size_t i = pendingFirst;
        for (; i < last && i < fed; ++i)
            compare(i, i + offset, value(i), value(i + offset), gradientDistance);
        if (i < last) {
            // Both samples of every pair from here on lie in the block.
            const OpenRun& run = runs[static_cast<int>(FindingKind::gradient)];
            while (i < last) {
                const std::size_t k = i - fed;
                const double* at = block.data() + k;
                if (i + QUIET_BLOCK <= last && !run.open) {
                    const bool quiet = quietPairs(at, at + offset) &&
                                       allMeasured(measured ? measured + k : nullptr) &&
                                       allMeasured(measured ? measured + k + offset : nullptr);
                    if (!quiet)
                        for (std::size_t q = 0; q < QUIET_BLOCK; ++q)
                            compare(i + q, i + q + offset, valueOf(block.data(), measured, k + q),
                                    valueOf(block.data(), measured, k + q + offset), gradientDistance);
                    i += QUIET_BLOCK;
                    continue;
                }
                compare(i, i + offset, valueOf(block.data(), measured, k),
                        valueOf(block.data(), measured, k + offset), gradientDistance);
                ++i;
            }
        }
        // Keep the values of the samples from i on (fewer than offset).
        std::vector<double> kept;
        kept.reserve(end - i);
        for (std::size_t s = i; s < end; ++s)
            kept.push_back(value(s));
        pending.swap(kept);
        pendingHead = 0;
        pendingFirst = i;
    }

    // The next n samples: v their filtered values, measured as in scanValues.
    void feedValues(const double* v, const std::uint8_t* measured, std::size_t n)
    {
        if (positions->isPerSample() && n > positions->size() - fed)
            reject(FindingsParameter::positions, "has " + std::to_string(positions->size()) +
                                                     " positions, fewer than the samples of the channel");
        if (stagger || low || high || gaps)
            scanValues(v, measured, n);
        if (gradient)
            scanGradient(std::span<const double>(v, n), measured);
        fed += n;
    }

    // The flags of the samples measured: as many as the samples, or none.
    static const std::uint8_t* measuredFlags(std::span<const double> filtered, std::span<const std::uint8_t> measured)
    {
        if (measured.empty())
            return nullptr;
        if (measured.size() != filtered.size())
            throw std::invalid_argument("measured: " + std::to_string(measured.size()) + " flags for " +
                                        std::to_string(filtered.size()) + " samples: one per sample is needed");
        return measured.data();
    }

    void feed(std::span<const double> filtered, std::span<const std::uint8_t> measured)
    {
        feedValues(filtered.data(), measuredFlags(filtered, measured), filtered.size());
    }

    // The length of samples first..last as a people's number.
    double lengthOf(std::size_t first, std::size_t last) const
    {
        return positions->known() ? positions->extentMetres(first, last) : NO_VALUE;
    }

    Finding row(FindingKind kind, const ClosedRun& run) const
    {
        Finding finding;
        finding.kind = kind;
        finding.firstSample = run.first;
        finding.lastSample = run.last;
        finding.startKm = positions->km(run.first);
        finding.endKm = positions->km(run.last);
        finding.lengthM = kind == FindingKind::span ? run.peak : lengthOf(run.first, run.last);
        finding.peak = run.peak;
        finding.peakKm = kind == FindingKind::dropout ? NO_VALUE : positions->km(run.peakAt);
        switch (kind) {
        case FindingKind::stagger: finding.limit = staggerLimit; finding.unit = unit; break;
        case FindingKind::height_low: finding.limit = heightMin; finding.unit = unit; break;
        case FindingKind::height_high: finding.limit = heightMax; finding.unit = unit; break;
        case FindingKind::gradient: finding.limit = *limits.gradientLimit; finding.unit = unit + "/m"; break;
        case FindingKind::dropout: finding.limit = *limits.dropoutLength; finding.unit = "m"; break;
        case FindingKind::span: finding.limit = *limits.spanLimit; finding.unit = "m"; break;
        case FindingKind::stagger_design:
        case FindingKind::height_design:
        case FindingKind::support_missing: break; // made along a line plan, not from runs
        }
        return finding;
    }

    // Closes the runs still open at the end of what was fed.
    void closeOpenRuns()
    {
        if (fed == 0)
            return;
        close(FindingKind::stagger);
        close(FindingKind::height_low);
        close(FindingKind::height_high);
        // Samples without a partner within the recording are no finding.
        close(FindingKind::gradient);
        if (inGap)
            closeGap(fed - 1);
    }

    // The supports and spans of the turning points, and the rows of every
    // closed run in order.
    Findings assemble(std::span<const TurningPoint> turningPoints)
    {
        Findings findings;
        const std::vector<ClosedRun>& every = closed[static_cast<int>(FindingKind::dropout)];
        // The dropouts: the runs not measured at least the dropout length
        // long, as written (to the millimetre).
        std::vector<ClosedRun> dropouts;
        if (positions->known())
            for (const ClosedRun& run : every)
                if (metresRounded(positions->extentMetres(run.first, run.last)) >= dropoutLength)
                    dropouts.push_back(run);
        // A value run goes on over a stretch not measured shorter than a
        // dropout (a sample or a few the range check refused): the runs on
        // either side of it are one, its peak the first's unless the second
        // lies farther beyond. A dropout ends the run.
        if (positions->known()) {
            for (const FindingKind kind : {FindingKind::stagger, FindingKind::height_low, FindingKind::height_high}) {
                std::vector<ClosedRun>& runsOfKind = closed[static_cast<int>(kind)];
                std::vector<ClosedRun> joined;
                joined.reserve(runsOfKind.size());
                for (const ClosedRun& run : runsOfKind) {
                    if (!joined.empty()) {
                        ClosedRun& before = joined.back();
                        const auto gap = std::partition_point(every.begin(), every.end(), [&](const ClosedRun& g) {
                            return g.first <= before.last;
                        });
                        if (gap != every.end() && gap->first == before.last + 1 && gap->last + 1 == run.first &&
                            metresRounded(positions->extentMetres(gap->first, gap->last)) < dropoutLength) {
                            before.last = run.last;
                            before.lastPair = run.lastPair;
                            if (run.beyond > before.beyond) {
                                before.peakAt = run.peakAt;
                                before.peak = run.peak;
                                before.beyond = run.beyond;
                            }
                            continue;
                        }
                    }
                    joined.push_back(run);
                }
                runsOfKind.swap(joined);
            }
        }
        std::vector<ClosedRun> spans;
        if (positions->known()) {
            // The first dropout not wholly before sample s.
            const auto dropoutFrom = [&](std::size_t s) {
                return std::partition_point(dropouts.begin(), dropouts.end(),
                                            [&](const ClosedRun& run) { return run.last < s; });
            };
            // In a dropout or next to one.
            const auto atEdge = [&](std::size_t s) {
                const auto at = dropoutFrom(s == 0 ? 0 : s - 1);
                return at != dropouts.end() && at->first <= s + 1;
            };
            for (const TurningPoint& point : turningPoints) {
                RAILMEAS_REQUIRE(point.index < fed);
                RAILMEAS_REQUIRE(findings.supports.empty() || point.index > findings.supports.back().sample);
                Support support;
                support.sample = point.index;
                support.km = positions->km(point.index);
                support.stagger = point.value;
                support.side = point.value < 0 ? "left" : point.value > 0 ? "right" : "centre";
                support.atDropoutEdge = atEdge(point.index);
                support.spanM = NO_VALUE;
                support.unmeasuredM = NO_VALUE;
                if (!findings.supports.empty()) {
                    const Support& previous = findings.supports.back();
                    const std::size_t from = previous.sample, to = point.index;
                    support.spanM = positions->spanMetres(from, to);
                    support.unmeasuredM = 0.0;
                    // The samples after the previous turning point up to
                    // this one: each sample in one span only.
                    auto gap = std::partition_point(every.begin(), every.end(),
                                                    [&](const ClosedRun& run) { return run.last <= from; });
                    for (; gap != every.end() && gap->first <= to; ++gap)
                        support.unmeasuredM +=
                            positions->extentMetres(std::max(gap->first, from + 1), std::min(gap->last, to));
                    const auto dropout = dropoutFrom(from);
                    const bool seen = !(dropout != dropouts.end() && dropout->first <= to) &&
                                      !previous.atDropoutEdge && !support.atDropoutEdge;
                    if (limits.spanLimit && seen && metresRounded(support.spanM) > *limits.spanLimit)
                        spans.push_back({from, to, to, to, support.spanM, support.spanM});
                }
                findings.supports.push_back(std::move(support));
            }
        }
        // Each kind's runs are in sample order already: merged by first
        // sample, the kinds' order among runs of one first sample.
        static const std::vector<ClosedRun> none;
        const std::vector<ClosedRun>* rowsOf[KIND_COUNT];
        for (std::size_t k = 0; k < KIND_COUNT; ++k)
            rowsOf[k] = &closed[k];
        rowsOf[static_cast<int>(FindingKind::dropout)] = limits.dropoutLength ? &dropouts : &none;
        rowsOf[static_cast<int>(FindingKind::span)] = &spans;
        std::size_t total = 0;
        for (const std::vector<ClosedRun>* runsOfKind : rowsOf)
            total += runsOfKind->size();
        findings.rows.reserve(total);
        std::size_t next[KIND_COUNT] = {};
        while (findings.rows.size() < total) {
            std::size_t best = KIND_COUNT;
            for (std::size_t k = 0; k < KIND_COUNT; ++k)
                if (next[k] < rowsOf[k]->size() &&
                    (best == KIND_COUNT || (*rowsOf[k])[next[k]].first < (*rowsOf[best])[next[best]].first))
                    best = k;
            findings.rows.push_back(row(static_cast<FindingKind>(best), (*rowsOf[best])[next[best]++]));
        }
        return findings;
    }

    Findings finish(std::span<const TurningPoint> turningPoints)
    {
        if (positions->isPerSample() && fed != positions->size())
            reject(FindingsParameter::positions, "has " + std::to_string(positions->size()) + " positions for " +
                                                     std::to_string(fed) + " samples: one per sample is needed");
        positions->checkReach(fed);
        closeOpenRuns();
        return assemble(turningPoints);
    }

    // A finder's state for the limits (checked) and positions.
    static std::unique_ptr<State> make(const FindingLimits& limits, std::shared_ptr<const TrackPositions> positions,
                                       std::string unit)
    {
        checkFindingLimits(limits, *positions);
        auto made = std::make_unique<State>();
        State& s = *made;
        s.limits = limits;
        s.positions = std::move(positions);
        s.unit = std::move(unit);
        s.stagger = limits.staggerLimit.has_value();
        s.staggerLimit = limits.staggerLimit.value_or(0.0);
        s.low = limits.heightMin.has_value();
        s.heightMin = limits.heightMin.value_or(0.0);
        s.high = limits.heightMax.has_value();
        s.heightMax = limits.heightMax.value_or(0.0);
        s.gaps = s.positions->known();
        s.dropoutLength = limits.dropoutLength.value_or(DEFAULT_DROPOUT_LENGTH_M);
        if (s.stagger) {
            s.quietLow = std::max(s.quietLow, -s.staggerLimit);
            s.quietHigh = std::min(s.quietHigh, s.staggerLimit);
        }
        if (s.low)
            s.quietLow = std::max(s.quietLow, s.heightMin);
        if (s.high)
            s.quietHigh = std::min(s.quietHigh, s.heightMax);
        s.gradient = limits.gradientLimit.has_value();
        if (s.gradient) {
            s.gradientBase = *limits.gradientBase;
            s.gradientLimit = *limits.gradientLimit;
            if (!s.positions->isPerSample()) {
                s.gradientOffset =
                    static_cast<std::size_t>(std::round(s.gradientBase / s.positions->spacingMetres()));
                s.gradientDistance = s.positions->spanMetres(0, s.gradientOffset);
                s.quietDifference = s.gradientLimit * s.gradientDistance * (1.0 - 1e-9);
            }
        }
        return made;
    }
};

FindingsFinder::FindingsFinder(const FindingLimits& limits, TrackPositions positions, std::string unit)
    : m_state(State::make(limits, std::make_shared<const TrackPositions>(std::move(positions)), std::move(unit)))
{
}

FindingsFinder::~FindingsFinder() = default;
FindingsFinder::FindingsFinder(FindingsFinder&&) noexcept = default;
FindingsFinder& FindingsFinder::operator=(FindingsFinder&&) noexcept = default;

void FindingsFinder::feed(std::span<const double> filtered, std::span<const std::uint8_t> measured)
{
    m_state->feed(filtered, measured);
}

Findings FindingsFinder::finish(std::span<const TurningPoint> turningPoints)
{
    Findings findings = m_state->finish(turningPoints);
    State& s = *m_state;
    m_state = State::make(s.limits, std::move(s.positions), std::move(s.unit));
    return findings;
}

std::size_t FindingsFinder::samplesFed() const
{
    return m_state->fed;
}

Findings findFindingsInParts(std::span<const double> filtered, const FindingLimits& limits,
                             const TrackPositions& positions, const std::string& unit,
                             std::span<const TurningPoint> turningPoints, std::size_t parts,
                             std::span<const std::uint8_t> measured)
{
    // The caller's positions, not copied: they outlive the call.
    const std::shared_ptr<const TrackPositions> shared(std::shared_ptr<void>(), &positions);
    std::unique_ptr<FindingsFinder::State> whole = FindingsFinder::State::make(limits, shared, unit);
    if (positions.isPerSample() && positions.size() != filtered.size())
        reject(FindingsParameter::positions, "has " + std::to_string(positions.size()) + " positions for " +
                                                 std::to_string(filtered.size()) + " samples: one per sample is needed");
    positions.checkReach(filtered.size());
    const std::uint8_t* mask = FindingsFinder::State::measuredFlags(filtered, measured);
    const std::span<const double> values = filtered;
    const std::size_t n = values.size();
    parts = std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(n, 1));
    if (parts == 1) {
        whole->feedValues(values.data(), mask, n);
        whole->closeOpenRuns();
        return whole->assemble(turningPoints);
    }

    // Each part finds the value runs and the gaps of its samples, and the
    // gradients of its samples, whose partners may lie in the next part.
    std::vector<std::unique_ptr<FindingsFinder::State>> valueParts(parts), gradientParts(parts);
    std::vector<std::exception_ptr> failures(parts);
    inRuns(parts, n, [&](std::size_t part, std::size_t first, std::size_t end) {
        try {
            FindingLimits valueLimits = limits;
            valueLimits.gradientLimit.reset();
            valueLimits.gradientBase.reset();
            auto valuesPart = FindingsFinder::State::make(valueLimits, shared, unit);
            valuesPart->fed = first;
            valuesPart->feedValues(values.data() + first, mask ? mask + first : nullptr, end - first);
            valuesPart->closeOpenRuns();
            valueParts[part] = std::move(valuesPart);
            if (!limits.gradientLimit)
                return;
            FindingLimits gradientLimits;
            gradientLimits.gradientLimit = limits.gradientLimit;
            gradientLimits.gradientBase = limits.gradientBase;
            auto gradients = FindingsFinder::State::make(gradientLimits, shared, unit);
            gradients->gaps = false;
            gradients->fed = first;
            gradients->pendingFirst = first;
            gradients->gradientCap = end;
            // Far enough for the partner of the part's last sample.
            std::size_t reach = end;
            if (positions.isPerSample()) {
                while (reach < n && !gradients->reaches(end - 1, reach))
                    ++reach;
                reach = std::min(n, reach + 1);
            } else {
                reach = std::min(n, end + gradients->gradientOffset);
            }
            gradients->feedValues(values.data() + first, mask ? mask + first : nullptr, reach - first);
            gradients->closeOpenRuns();
            gradientParts[part] = std::move(gradients);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    // Runs that meet at a boundary of two parts are one run: the first's
    // peak unless the second lies farther beyond.
    const auto join = [](std::vector<ClosedRun>& into, const std::vector<ClosedRun>& part) {
        std::size_t k = 0;
        if (!into.empty() && !part.empty() && part.front().first == into.back().lastPair + 1) {
            ClosedRun& run = into.back();
            run.last = part.front().last;
            run.lastPair = part.front().lastPair;
            if (part.front().beyond > run.beyond) {
                run.peakAt = part.front().peakAt;
                run.peak = part.front().peak;
                run.beyond = part.front().beyond;
            }
            k = 1;
        }
        into.insert(into.end(), part.begin() + static_cast<std::ptrdiff_t>(k), part.end());
    };
    for (std::size_t part = 0; part < parts; ++part) {
        for (std::size_t kind = 0; kind < KIND_COUNT; ++kind) {
            join(whole->closed[kind], valueParts[part]->closed[kind]);
            if (gradientParts[part])
                join(whole->closed[kind], gradientParts[part]->closed[kind]);
        }
    }
    whole->fed = n;
    return whole->assemble(turningPoints);
}

Findings findFindings(std::span<const double> filtered, const FindingLimits& limits, const TrackPositions& positions,
                      const std::string& unit, std::span<const TurningPoint> turningPoints,
                      std::span<const std::uint8_t> measured)
{
    // Long channels are shared out among threads; the parts' runs are
    // joined into the very runs of one pass.
    constexpr std::size_t SAMPLES_PER_PART = 1 << 20;
    const std::size_t parts = std::min<std::size_t>({usableProcessors(), 4, filtered.size() / SAMPLES_PER_PART});
    return findFindingsInParts(filtered, limits, positions, unit, turningPoints, parts, measured);
}

// ---------------------------------------------------------------- numbers for people

namespace {

// value rounded to `decimals` decimals: the double nearest the decimal
// number, so that its shortest text is that number.
double roundedToDecimals(double value, double scale)
{
    if (!std::isfinite(value))
        return value;
    const double scaled = std::round(value * scale);
    // Beyond the doubles' integers the value has no decimals to round.
    return std::isfinite(scaled) && std::fabs(scaled) < 0x1p52 ? scaled / scale : value;
}

double readBack(const char* text, const char* end)
{
    double value = 0;
    std::from_chars(text, end, value);
    return value;
}

} // namespace

double kmRounded(double km)
{
    return roundedToDecimals(km, 1e6);
}

double metresRounded(double metres)
{
    return roundedToDecimals(metres, 1e3);
}

double sampleValueRounded(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return value;
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    return readBack(text, formatShortestValue(text, static_cast<float>(value)));
}

double computedRounded(double value, ValueDigits digits)
{
    if (digits.isExact() || !std::isfinite(value))
        return value;
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    return readBack(text, formatValue(text, value, digits));
}

std::string numberForPeople(double rounded)
{
    if (rounded != rounded)
        return {};
    return numberText(rounded);
}

// ---------------------------------------------------------------- file rows

const char* const FINDINGS_HEADER = "kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit";
const char* const SUPPORTS_HEADER = "km,stagger,side,span_m,unmeasured_m,turning_point";

Finding findingForPeople(const Finding& finding, ValueDigits digits)
{
    Finding rounded = finding;
    rounded.startKm = kmRounded(finding.startKm);
    rounded.endKm = kmRounded(finding.endKm);
    rounded.lengthM = metresRounded(finding.lengthM);
    rounded.peakKm = kmRounded(finding.peakKm);
    switch (finding.kind) {
    case FindingKind::stagger:
    case FindingKind::height_low:
    case FindingKind::height_high:
    case FindingKind::stagger_design:
    case FindingKind::height_design: rounded.peak = sampleValueRounded(finding.peak); break;
    case FindingKind::support_missing: break;
    case FindingKind::gradient: rounded.peak = computedRounded(finding.peak, digits); break;
    case FindingKind::dropout:
    case FindingKind::span: rounded.peak = metresRounded(finding.peak); break;
    }
    return rounded;
}

Support supportForPeople(const Support& support)
{
    Support rounded = support;
    rounded.km = kmRounded(support.km);
    rounded.stagger = sampleValueRounded(support.stagger);
    rounded.spanM = metresRounded(support.spanM);
    rounded.unmeasuredM = metresRounded(support.unmeasuredM);
    return rounded;
}

const char* turningPointName(const Support& support)
{
    return support.atDropoutEdge ? "dropout_edge" : "support";
}

namespace {

void appendNumber(std::string& row, double value)
{
    row += ',';
    if (value == value) {
        char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
        row.append(text, formatShortestValue(text, value));
    }
}

void appendCount(std::string& row, std::size_t count)
{
    char text[24];
    row += ',';
    row.append(text, std::to_chars(text, text + sizeof text, count).ptr);
}

} // namespace

void appendFindingRow(std::string& out, const Finding& given, ValueDigits digits)
{
    const Finding finding = findingForPeople(given, digits);
    out += findingKindName(finding.kind);
    appendCount(out, finding.firstSample);
    appendCount(out, finding.lastSample);
    appendNumber(out, finding.startKm);
    appendNumber(out, finding.endKm);
    appendNumber(out, finding.lengthM);
    appendNumber(out, finding.peak);
    appendNumber(out, finding.peakKm);
    appendNumber(out, finding.limit);
    out += ',';
    out += finding.unit;
}

void appendSupportRow(std::string& out, const Support& given)
{
    const Support support = supportForPeople(given);
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    out.append(text, formatShortestValue(text, support.km));
    appendNumber(out, support.stagger);
    out += ',';
    out += support.side;
    appendNumber(out, support.spanM);
    appendNumber(out, support.unmeasuredM);
    out += ',';
    out += turningPointName(support);
}

std::string findingRow(const Finding& finding, ValueDigits digits)
{
    std::string row;
    appendFindingRow(row, finding, digits);
    return row;
}

std::string supportRow(const Support& support)
{
    std::string row;
    appendSupportRow(row, support);
    return row;
}

} // namespace railmeas
