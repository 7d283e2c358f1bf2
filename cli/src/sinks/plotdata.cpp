/*
 * Reduces long series of samples and markers to what a picture can show, and works out the ranges,
 * tick steps and number texts of its axes. The double and float overloads forward to one template
 * each, so both element types follow the same rules. A column envelope is computed first and then
 * turned into a line, in which a NaN point stands for a gap. The functions share no state and
 * leave their inputs unchanged. Sample stretches are half-open and are clamped to the series
 * before they are read.
 */
#include "plotdata.h"

#include "quietnan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace railmeas {

namespace {

// The boundaries come from integer products, so neighbouring columns meet without gap or overlap:
// 10 samples in 4 columns give the limits 0, 2, 5, 7 and 10. Zero columns, like more columns than
// samples, fall back to one column per sample.
template <typename Value>
std::vector<EnvelopeColumn> columnEnvelopeOf(const std::vector<Value>& values, std::size_t first, std::size_t stop,
                                             std::size_t columns)
{
    stop = std::min(stop, values.size());
    first = std::min(first, stop);
    const std::size_t n = stop - first;
    if (columns == 0 || n < columns)
        columns = n;
    std::vector<EnvelopeColumn> result;
    result.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        EnvelopeColumn column;
        column.first = first + n * c / columns;
        column.end = first + n * (c + 1) / columns;
        // The column's end, which is no sample of it, marks that no finite value has been found
        // yet; isMissing() relies on this.
        column.lowAt = column.highAt = column.end;
        for (std::size_t i = column.first; i < column.end; ++i) {
            const double v = values[i];
            if (!std::isfinite(v))
                continue;
            if (column.lowAt == column.end || v < column.low) {
                column.low = v;
                column.lowAt = i;
            }
            if (column.highAt == column.end || v > column.high) {
                column.high = v;
                column.highAt = i;
            }
        }
        if (column.isMissing())
            column.low = column.high = quietNaN();
        result.push_back(column);
    }
    return result;
}

// An infinite value is passed over like NaN, as one of them would stretch the axis without end.
template <typename Value>
std::optional<AxisRange> finiteRangeOf(const std::vector<Value>& values, std::size_t first, std::size_t end)
{
    std::optional<AxisRange> range;
    end = std::min(end, values.size());
    for (std::size_t i = first; i < end; ++i) {
        const double v = values[i];
        if (!std::isfinite(v))
            continue;
        if (!range)
            range = AxisRange{v, v};
        range->low = std::min(range->low, v);
        range->high = std::max(range->high, v);
    }
    return range;
}

// Infinite values end a run here, although the envelope counts them as missing. A minLength of 0
// is treated as 1.
template <typename Value>
std::vector<std::pair<std::size_t, std::size_t>> missingRunsOf(const std::vector<Value>& values, std::size_t first,
                                                               std::size_t end, std::size_t minLength)
{
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    end = std::min(end, values.size());
    std::size_t i = std::min(first, end);
    while (i < end) {
        if (!std::isnan(values[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < end && std::isnan(values[i]))
            ++i;
        if (i - start >= std::max<std::size_t>(minLength, 1))
            runs.emplace_back(start, i);
    }
    return runs;
}

} // namespace

std::vector<EnvelopeColumn> columnEnvelope(const std::vector<double>& values, std::size_t first, std::size_t end,
                                           std::size_t columns)
{
    return columnEnvelopeOf(values, first, end, columns);
}

std::vector<EnvelopeColumn> columnEnvelope(const std::vector<float>& values, std::size_t first, std::size_t end,
                                           std::size_t columns)
{
    return columnEnvelopeOf(values, first, end, columns);
}

std::vector<std::pair<double, double>> envelopeLine(const std::vector<EnvelopeColumn>& columns)
{
    std::vector<std::pair<double, double>> points;
    points.reserve(2 * columns.size());
    for (const EnvelopeColumn& c : columns) {
        if (c.isMissing()) {
            // One break for a whole missing stretch is enough.
            if (points.empty() || !std::isnan(points.back().second))
                points.emplace_back(double(c.first), quietNaN());
            continue;
        }
        // Drawing the earlier extreme first keeps x from running backwards within a column.
        const bool lowFirst = c.lowAt <= c.highAt;
        points.emplace_back(double(lowFirst ? c.lowAt : c.highAt), lowFirst ? c.low : c.high);
        if (c.lowAt != c.highAt)
            points.emplace_back(double(lowFirst ? c.highAt : c.lowAt), lowFirst ? c.high : c.low);
    }
    return points;
}

std::vector<std::pair<std::size_t, std::size_t>> missingRuns(const std::vector<double>& values, std::size_t first,
                                                             std::size_t end, std::size_t minLength)
{
    return missingRunsOf(values, first, end, minLength);
}

std::vector<std::pair<std::size_t, std::size_t>> missingRuns(const std::vector<float>& values, std::size_t first,
                                                             std::size_t end, std::size_t minLength)
{
    return missingRunsOf(values, first, end, minLength);
}

std::vector<std::pair<double, double>> thinMarkers(const std::vector<std::pair<double, double>>& markers,
                                                   double low, double high, std::size_t bins, bool highest)
{
    // The negated comparison also catches a NaN bound, which could not be divided into bins.
    if (markers.size() <= bins || bins == 0 || !(high > low))
        return markers;
    std::vector<std::pair<double, double>> kept;
    std::size_t keptBin = 0;
    for (const auto& marker : markers) {
        const double at = (marker.first - low) / (high - low) * double(bins);
        // A marker on or beyond an end goes to the outermost bin: with 10 bins over 0 to 100, x =
        // 100 gives 10 and is clamped to bin 9.
        const std::size_t bin = std::size_t(std::clamp(at, 0.0, double(bins - 1)));
        // Comparing with the last kept bin is enough because the markers are sorted by x. Of equal
        // values the first stays.
        if (!kept.empty() && bin == keptBin) {
            double& value = kept.back().second;
            if (highest ? marker.second > value : marker.second < value)
                kept.back() = marker;
            continue;
        }
        kept.push_back(marker);
        keptBin = bin;
    }
    return kept;
}

std::optional<AxisRange> finiteRange(const std::vector<double>& values, std::size_t first, std::size_t end)
{
    return finiteRangeOf(values, first, end);
}

std::optional<AxisRange> finiteRange(const std::vector<float>& values, std::size_t first, std::size_t end)
{
    return finiteRangeOf(values, first, end);
}

AxisRange withMargins(AxisRange range, double below, double above)
{
    double span = range.high - range.low;
    // The range 5 to 5 gets a span of 1 and becomes 4.5 to 5.5 before the margins are added.
    if (!(span > 0)) {
        span = range.low == 0 ? 2.0 : std::abs(range.low) * 0.2;
        range.low -= span / 2;
        range.high += span / 2;
    }
    return {range.low - below * span, range.high + above * span};
}

std::size_t thinningStep(std::size_t count, std::size_t maxCount)
{
    if (maxCount == 0 || count <= maxCount)
        return 1;
    // Rounded up, so that the limit holds: 10 entries with at most 4 allowed give step 3, and the
    // indices 0, 3, 6 and 9.
    return (count + maxCount - 1) / maxCount;
}

double tickStep(AxisRange range)
{
    const double span = range.high - range.low;
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    // The smallest nice step (1, 2 or 5 times a power of ten) that leaves at
    // most eight intervals, so four to nine ticks.
    const double rough = span / 8;
    // For a span of 0.05 the rough step is 0.00625 and the power 0.001; 0.005 is too small, so the
    // step is 0.01. The tolerance below accepts a step that falls short of the rough one by
    // rounding alone.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough * (1 - 1e-9))
            return factor * power;
    return 10 * power;
}

int stepDecimals(double step)
{
    if (!(step > 0) || !std::isfinite(step))
        return 0;
    // Nice steps are 1, 2 or 5 times a power of ten: the power's decimals.
    return std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
}

int rangeDecimals(AxisRange range)
{
    const double span = range.high - range.low;
    if (!(span > 0) || !std::isfinite(span))
        return 0;
    // A span of 0.045 has a floored logarithm of -2, which gives 3 decimals.
    return std::clamp(int(1 - std::floor(std::log10(span))), 0, 12);
}

std::string fixedNumber(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 17), value);
    // A small negative value rounded to zero is written "-0.00": drop the sign.
    std::string written = text;
    // Text made of nothing but a sign, zeros and a point has lost its value to rounding; "-0.01"
    // contains a 1 and keeps its sign.
    if (written.starts_with('-') && written.find_first_not_of("-0.") == std::string::npos)
        written.erase(0, 1);
    return written;
}

} // namespace railmeas
