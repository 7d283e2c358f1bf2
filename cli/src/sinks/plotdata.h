#pragma once
// What a picture draws of a long series: a picture is about a thousand
// pixels wide, so a recording of ten million samples is drawn as what each
// pixel column holds (its smallest and largest value), markers are thinned to
// what can be told apart, and the axes get ticks a person can read.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace railmeas {

// One pixel column of a drawn stretch: the samples [first, end), and the
// smallest and largest finite value among them with their sample numbers.
// A column without a finite value has low and high NaN (and lowAt == highAt
// == end): the signal is missing there.
struct EnvelopeColumn
{
    std::size_t first = 0;
    std::size_t end = 0;
    double low = 0;
    double high = 0;
    std::size_t lowAt = 0;
    std::size_t highAt = 0;

    bool isMissing() const { return lowAt == end; }
};

// The stretch [first, end) of values (clamped to the series) cut into
// `columns` runs of consecutive samples, as evenly as whole samples allow;
// with fewer samples than columns, one column per sample. NaN and infinite
// values count as missing. This is the envelope of the pictures and of the
// report's charts: a single spike shows as its column's high value.
std::vector<EnvelopeColumn> columnEnvelope(const std::vector<double>& values, std::size_t first, std::size_t end,
                                           std::size_t columns);
std::vector<EnvelopeColumn> columnEnvelope(const std::vector<float>& values, std::size_t first, std::size_t end,
                                           std::size_t columns);

// The envelope as a line to draw: per column its low and high point in
// sample order (one point when they are the same sample), and a NaN point
// for a missing column, which breaks the line there.
std::vector<std::pair<double, double>> envelopeLine(const std::vector<EnvelopeColumn>& columns);

// The runs of at least minLength consecutive missing (NaN) values in
// [first, end), as (first, end) sample numbers.
std::vector<std::pair<std::size_t, std::size_t>> missingRuns(const std::vector<double>& values, std::size_t first,
                                                             std::size_t end, std::size_t minLength);
std::vector<std::pair<std::size_t, std::size_t>> missingRuns(const std::vector<float>& values, std::size_t first,
                                                             std::size_t end, std::size_t minLength);

// Markers (x, value) sorted by x, thinned to one per bin: [low, high) is cut
// into `bins` equal bins and each keeps its largest value (highest) or its
// smallest. All markers come back when there are no more than bins.
std::vector<std::pair<double, double>> thinMarkers(const std::vector<std::pair<double, double>>& markers,
                                                   double low, double high, std::size_t bins, bool highest);

// A closed interval of values on an axis.
struct AxisRange
{
    double low = 0;
    double high = 0;
};

// The smallest and largest finite value of [first, end), or nothing when
// the stretch holds no finite value.
std::optional<AxisRange> finiteRange(const std::vector<double>& values, std::size_t first, std::size_t end);
std::optional<AxisRange> finiteRange(const std::vector<float>& values, std::size_t first, std::size_t end);

// range widened by the fractions below and above of its span, so that the
// extremes do not sit on the frame. A range of one value is widened around
// it (by a tenth of its size, or by 1 around 0).
AxisRange withMargins(AxisRange range, double below, double above);

// Every k-th index (k = 1 for short lists) so that at most maxCount remain.
std::size_t thinningStep(std::size_t count, std::size_t maxCount);

// A tick spacing for an axis over range: 1, 2 or 5 times a power of ten,
// giving four to nine ticks whatever the span (a 50 m stretch at km 100.2 is
// labelled in steps of 0.01 km).
double tickStep(AxisRange range);

// The decimals that write every multiple of step exactly enough to tell
// neighbouring ticks apart (0 for steps of 1 or more).
int stepDecimals(double step);

// The decimals a range's two ends need in a title so that its span shows
// with at least two significant digits: km 100.2 to 100.245 reads
// "100.200 to 100.245".
int rangeDecimals(AxisRange range);

// value with a fixed number of decimals, never "-0".
std::string fixedNumber(double value, int decimals);

} // namespace railmeas
