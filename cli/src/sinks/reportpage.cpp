/*
 * Condenses the recordings of a night to a bounded amount of data and writes them, with findings,
 * wear scans and settings, as an HTML page. summariseRecording does the condensing: it settles the
 * positions, finds the worst value, builds envelopes from fine to coarse and picks the stretches
 * kept sample by sample. writeReportPage then writes the tables as HTML and embeds the chart data
 * as JSON with base64 number arrays, next to the style and script. writeServedReportPage writes
 * only a frame whose style and script are linked and whose recordings are not embedded. A
 * recording's index in the page ties its chart, its data blocks and the links to it together, so
 * the order of recordings must not change while a page is written.
 */
#include "reportpage.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace railmeas {

namespace {

// Marks an empty bucket and a missing value in the float arrays of the page.
constexpr float floatNaN = std::numeric_limits<float>::quiet_NaN();

bool present(double v)
{
    return std::isfinite(v);
}

// Reading past the end gives NaN, so series of different lengths can be walked with one index.
double valueAt(std::span<const double> values, std::size_t i)
{
    return i < values.size() ? values[i] : std::numeric_limits<double>::quiet_NaN();
}

// The double series wins whenever it has samples; the float series is read only when the double
// one is empty.
double rawAt(const ReportRecordingInput& input, std::size_t i)
{
    if (!input.raw.empty())
        return valueAt(input.raw, i);
    return i < input.rawFloats.size() ? static_cast<double>(input.rawFloats[i])
                                      : std::numeric_limits<double>::quiet_NaN();
}

// Spaced positions are computed for whatever index is asked, while listed positions end with their
// list. A negative stepKm gives falling km.
std::optional<double> kmOf(const ReportPositions& positions, std::size_t i)
{
    switch (positions.kind) {
    case ReportPositions::Kind::none:
        return std::nullopt;
    case ReportPositions::Kind::spaced:
        return positions.startKm + static_cast<double>(i) * positions.stepKm;
    case ReportPositions::Kind::perSample:
        if (i < positions.km.size())
            return positions.km[i];
        return std::nullopt;
    }
    return std::nullopt;
}

// How far a filtered value lies on the bad side: the larger the worse.
double badness(const ReportRecordingInput& input, double v)
{
    // Stagger is bad to either side, so -0.40 is worse than 0.35.
    if (input.kind == "stagger")
        return std::fabs(v);
    // With limits of 5.0 and 6.0, a value of 4.9 scores 0.1 and 6.2 scores 0.2. Values inside the
    // limits score below zero, so without any violation the value closest to a limit is still
    // found.
    if (input.lowLimit && input.highLimit)
        return std::max(*input.lowLimit - v, v - *input.highLimit);
    if (input.highLimit)
        return v;
    return -v; // a wire too low is what hurts first
}

// Needs out.samples to be set beforehand. Of equally bad values the first is kept, as only a
// larger badness replaces it. Without any finite filtered value, worst and worstKm stay unset.
void findWorst(const ReportRecordingInput& input, ReportRecording& out)
{
    std::optional<double> worstBadness;
    for (std::size_t i = 0; i < input.filtered.size(); ++i) {
        const double v = input.filtered[i];
        if (!present(v)) {
            ++out.missing;
            continue;
        }
        const double b = badness(input, v);
        if (!worstBadness || b > *worstBadness) {
            worstBadness = b;
            out.worst = v;
            out.worstSample = i;
        }
    }
    // Samples past the end of the filtered series count as missing too: 100 samples with 90
    // filtered values add 10.
    out.missing += out.samples - std::min(out.samples, input.filtered.size());
    if (out.worst)
        out.worstKm = kmOf(input.positions, out.worstSample);
}

// Rounded up, so a shorter last bucket is counted: 10 samples in buckets of 4 make 3.
std::size_t bucketCount(std::size_t samples, std::size_t bucketSize)
{
    return (samples + bucketSize - 1) / bucketSize;
}

// A NaN bound means that the bucket is still empty, and the first value sets both bounds. The
// value is narrowed to float before it is compared, so that bounds and values have the same
// precision.
void addMinMax(float& low, float& high, double v)
{
    if (!present(v))
        return;
    const auto f = static_cast<float>(v);
    if (std::isnan(low) || f < low)
        low = f;
    if (std::isnan(high) || f > high)
        high = f;
}

// Computes the one level that is read from the samples themselves; raw and filtered values share
// the bucket limits, so entry b of all four arrays covers the same samples.
ReportLevel finestLevel(const ReportRecordingInput& input, std::size_t samples, std::size_t bucketSize)
{
    ReportLevel level;
    level.bucketSize = bucketSize;
    const std::size_t count = bucketCount(samples, bucketSize);
    level.rawMin.assign(count, floatNaN);
    level.rawMax.assign(count, floatNaN);
    level.filteredMin.assign(count, floatNaN);
    level.filteredMax.assign(count, floatNaN);
    for (std::size_t b = 0; b < count; ++b) {
        // The last bucket is cut at the number of samples.
        const std::size_t end = std::min(samples, (b + 1) * bucketSize);
        for (std::size_t i = b * bucketSize; i < end; ++i) {
            addMinMax(level.rawMin[b], level.rawMax[b], rawAt(input, i));
            addMinMax(level.filteredMin[b], level.filteredMax[b], valueAt(input.filtered, i));
        }
    }
    return level;
}

// A NaN on the other side carries no information and leaves the bounds alone; a NaN on this side
// is replaced by the first number that arrives.
void mergeInto(float& low, float& high, float otherLow, float otherHigh)
{
    if (!std::isnan(otherLow) && (std::isnan(low) || otherLow < low))
        low = otherLow;
    if (!std::isnan(otherHigh) && (std::isnan(high) || otherHigh > high))
        high = otherHigh;
}

// Works from the finer level instead of the samples. That loses nothing, because the smallest of
// several minima is the minimum of all their samples, and it costs one pass over the finer
// buckets. Bucket limits stay aligned since sizes grow by a whole factor.
ReportLevel coarser(const ReportLevel& finer, std::size_t factor)
{
    ReportLevel level;
    level.bucketSize = finer.bucketSize * factor;
    const std::size_t count = bucketCount(finer.rawMin.size(), factor);
    level.rawMin.assign(count, floatNaN);
    level.rawMax.assign(count, floatNaN);
    level.filteredMin.assign(count, floatNaN);
    level.filteredMax.assign(count, floatNaN);
    for (std::size_t b = 0; b < finer.rawMin.size(); ++b) {
        const std::size_t to = b / factor;
        mergeInto(level.rawMin[to], level.rawMax[to], finer.rawMin[b], finer.rawMax[b]);
        mergeInto(level.filteredMin[to], level.filteredMax[to], finer.filteredMin[b], finer.filteredMax[b]);
    }
    return level;
}

// Envelopes from about `finestBuckets` buckets down to about
// `coarsestBuckets`, each level eight times coarser than the one before, so
// that a chart of any width finds a level with one to eight buckets per pixel.
void buildLevels(const ReportRecordingInput& input, const ReportBudget& budget, ReportRecording& out)
{
    // Doubling until the count fits: with finestBuckets at 4000, a million samples need 256
    // samples a bucket, which gives 3907 buckets, as 128 would still give 7813.
    std::size_t bucketSize = 1;
    while (bucketCount(out.samples, bucketSize) > budget.finestBuckets)
        bucketSize *= 2;
    if (bucketSize == 1)
        return; // short enough to be drawn from its samples
    out.levels.push_back(finestLevel(input, out.samples, bucketSize));
    // The size of the next level is tested before it is built. Going on from 3907 buckets of 256
    // with coarsestBuckets at 400, the level of 2048 has 489 buckets and is added, while the one
    // of 16384 would have 62 and is not.
    while (bucketCount(out.samples, out.levels.back().bucketSize * 8) >= budget.coarsestBuckets)
        out.levels.push_back(coarser(out.levels.back(), 8));
    // Listed positions are uneven, so the page needs the place of each bucket: the offset of its
    // first sample, then one closing entry for the end of the recording, one more than there are
    // buckets. Offsets in metres from the start fit a float better than km, where steps near km
    // 100 are already several millimetres.
    if (input.positions.kind == ReportPositions::Kind::perSample) {
        const auto& finest = out.levels.front();
        for (std::size_t b = 0; b < finest.rawMin.size(); ++b)
            out.bucketOffsetM.push_back(
                static_cast<float>((input.positions.km[b * bucketSize] - out.startKm) * 1000.0));
        out.bucketOffsetM.push_back(static_cast<float>((out.endKm - out.startKm) * 1000.0));
    }
}

// A half-open run of samples, so its length is end minus first and touching runs share a number.
struct Window
{
    std::size_t first = 0;
    std::size_t end = 0; // one past the last sample
};

// The first and one-past-last sample within marginM of samples first..last.
Window around(const ReportPositions& positions, std::size_t samples, std::size_t first, std::size_t last,
              double marginM, std::size_t marginSamples)
{
    // Indices beyond the recording are pulled back to its last sample, and a first after last is
    // moved onto last. There must be at least one sample, or samples - 1 would wrap around;
    // detailWindows returns early for an empty recording.
    last = std::min(last, samples - 1);
    first = std::min(first, last);
    if (positions.kind == ReportPositions::Kind::perSample && positions.km.size() >= samples) {
        const double reach = marginM / 1000.0;
        const double from = positions.km[first];
        const double to = positions.km[last];
        std::size_t a = first;
        // Walks outwards one sample at a time and stops at the first one out of reach. The
        // absolute distance makes this work for rising and falling km alike.
        while (a > 0 && std::fabs(positions.km[a - 1] - from) <= reach)
            --a;
        std::size_t b = last + 1;
        while (b < samples && std::fabs(positions.km[b] - to) <= reach)
            ++b;
        return {a, b};
    }
    std::size_t m = marginSamples;
    // The margin in metres becomes samples, rounded up: 50 m at a spacing of 0.3 m gives 167.
    // Without positions the margin given in samples is used as it is.
    if (positions.kind == ReportPositions::Kind::spaced && positions.stepKm != 0)
        m = static_cast<std::size_t>(std::ceil(marginM / (std::fabs(positions.stepKm) * 1000.0)));
    // Subtracting at most first itself keeps the unsigned start from wrapping below zero.
    return {first - std::min(first, m), std::min(samples, last + 1 + m)};
}

// Sorting by start means each window needs comparing with the last one kept only. Touching windows
// are joined as well: [0, 10) and [10, 20) become [0, 20). The result is sorted and free of
// overlap, so no sample is counted or carried twice.
std::vector<Window> merged(std::vector<Window> windows)
{
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.first < b.first; });
    std::vector<Window> out;
    for (const auto& w : windows) {
        if (!out.empty() && w.first <= out.back().end)
            out.back().end = std::max(out.back().end, w.end);
        else
            out.push_back(w);
    }
    return out;
}

// Counts each sample once only if the windows do not overlap, which merged() sees to.
std::size_t total(const std::vector<Window>& windows)
{
    std::size_t n = 0;
    for (const auto& w : windows)
        n += w.end - w.first;
    return n;
}

// With endsOnly a long finding yields two windows around its first and last sample, and its middle
// is left to the envelopes. For a short finding the two overlap and merge back into one.
std::vector<Window> findingWindows(const ReportRecordingInput& input, std::size_t samples, double marginM,
                                   std::size_t marginSamples, bool endsOnly)
{
    std::vector<Window> windows;
    for (const auto& f : input.findings) {
        if (endsOnly) {
            windows.push_back(around(input.positions, samples, f.firstSample, f.firstSample, marginM, marginSamples));
            windows.push_back(around(input.positions, samples, f.lastSample, f.lastSample, marginM, marginSamples));
        } else {
            windows.push_back(around(input.positions, samples, f.firstSample, f.lastSample, marginM, marginSamples));
        }
    }
    return merged(std::move(windows));
}

// The stretches whose every sample the page carries: the whole of a short
// recording, else the findings with their margins; the margins halve, and
// then only the two ends of each finding are kept, until the budget holds.
std::vector<Window> detailWindows(const ReportRecordingInput& input, const ReportBudget& budget,
                                  ReportRecording& out)
{
    const std::size_t n = out.samples;
    if (n == 0)
        return {};
    // A short recording is carried complete whether or not it has findings, and its findings then
    // need no windows of their own.
    if (n <= budget.wholeSamples)
        return {{0, n}};
    if (input.findings.empty())
        return {};
    std::size_t limit = budget.detailSamples;
    // Three floats a sample instead of two, so two thirds as many samples fill the same space.
    if (input.positions.kind == ReportPositions::Kind::perSample)
        limit = limit * 2 / 3; // each sample also carries its position
    // A support takes 4 bytes of page, half a sample's.
    limit -= std::min(limit / 2, input.supports.size() / 2);
    // These start at the budget's margins and shrink together, since around() uses one or the
    // other depending on the positions.
    double marginM = budget.marginM;
    std::size_t marginSamples = budget.marginSamples;
    for (;;) {
        // At each margin the complete findings are tried first and their ends second; the margin
        // is halved only when both exceed the limit.
        for (bool endsOnly : {false, true}) {
            auto windows = findingWindows(input, n, marginM, marginSamples, endsOnly);
            if (total(windows) <= limit)
                return windows;
        }
        // The margin in samples decides when to stop, even where the one in metres is applied:
        // starting at 100, the margins 100, 50, 25, 12 and 6 are tried.
        if (marginSamples <= 8)
            break;
        marginM /= 2;
        marginSamples /= 2;
    }
    // Still too many: the findings in order, as long as they fit.
    std::vector<Window> kept;
    // Adds up the findings one by one. Samples shared by two findings count twice here, so the
    // merged result can be smaller than this sum but not larger, and the limit holds.
    std::size_t used = 0;
    for (const auto& f : input.findings) {
        // Merging the two ends first keeps a short finding from being charged twice for the same
        // samples.
        auto w = merged({around(input.positions, n, f.firstSample, f.firstSample, marginM, marginSamples),
                         around(input.positions, n, f.lastSample, f.lastSample, marginM, marginSamples)});
        const std::size_t size = total(w);
        // A finding that does not fit is skipped and counted, but the loop goes on, as a later and
        // smaller one may still fit. The chart section reports this count to the reader.
        if (used + size > limit) {
            ++out.findingsWithoutDetail;
            continue;
        }
        used += size;
        kept.insert(kept.end(), w.begin(), w.end());
    }
    return merged(std::move(kept));
}

} // namespace

// The order matters: the sample count and the positions must be settled before the worst value,
// the envelopes and the details are computed, because all three read them. Findings, supports and
// limits are copied unchanged at the end.
ReportRecording summariseRecording(const ReportRecordingInput& input, const ReportBudget& budget)
{
    ReportRecording out;
    out.name = input.name;
    out.kind = input.kind;
    out.unit = input.unit;
    // The longest series sets the length; the shorter ones read as missing beyond their end.
    out.samples = std::max({input.raw.size(), input.rawFloats.size(), input.filtered.size()});
    out.positionsKind = input.positions.kind;
    if (input.positions.kind == ReportPositions::Kind::perSample && input.positions.km.size() < out.samples)
        out.positionsKind = ReportPositions::Kind::none; // not one per sample: the axis counts samples
    ReportPositions positions = input.positions;
    positions.kind = out.positionsKind;
    // The results of kmOf may be dereferenced here: the kind is not none, and a list of positions
    // has been checked to cover every sample.
    if (out.positionsKind != ReportPositions::Kind::none && out.samples > 0) {
        out.startKm = *kmOf(positions, 0);
        out.endKm = *kmOf(positions, out.samples - 1);
        out.stepKm = positions.stepKm;
    }
    // The helpers get a copy with the settled positions, so that none of them reads a list of km
    // that is too short. The series are the same in both, which is why the details below may read
    // them from the original input.
    ReportRecordingInput in = input;
    in.positions = positions;
    findWorst(in, out);
    buildLevels(in, budget, out);
    // One detail per window, in rising order and without overlap, as detailWindows returns them.
    for (const auto& w : detailWindows(in, budget, out)) {
        ReportDetail d;
        d.first = w.first;
        d.raw.reserve(w.end - w.first);
        d.filtered.reserve(w.end - w.first);
        for (std::size_t i = w.first; i < w.end; ++i) {
            d.raw.push_back(static_cast<float>(rawAt(input, i)));
            d.filtered.push_back(static_cast<float>(valueAt(input.filtered, i)));
        }
        if (out.positionsKind == ReportPositions::Kind::perSample) {
            // Each stretch has its own base km in double precision and float offsets in metres
            // from it, which keeps the offsets small and so exact enough far along the line.
            d.baseKm = positions.km[w.first];
            for (std::size_t i = w.first; i < w.end; ++i)
                d.offsetM.push_back(static_cast<float>((positions.km[i] - d.baseKm) * 1000.0));
        }
        out.details.push_back(std::move(d));
    }
    // Kept complete, including findings whose samples did not fit, so the tables can list them
    // all.
    out.findings = input.findings;
    out.supports = input.supports;
    out.limits = input.limits;
    out.lineSummary = input.lineSummary;
    return out;
}

// The result is positive beyond the limit and negative within it, in the unit of the finding.
// Without a peak or a limit there is none, and findings judged against a design value need that
// value as well: a peak of 0.25 with design 0.20 and tolerance 0.03 lies 0.02 beyond.
std::optional<double> beyondLimit(const ReportFinding& f)
{
    if (!f.peak || !f.limit)
        return std::nullopt;
    // Off the design by more than the tolerance.
    if (f.kind == "stagger_design" || f.kind == "height_design")
        return f.design ? std::optional<double>(std::fabs(*f.peak - *f.design) - *f.limit) : std::nullopt;
    // Below the limit is bad for a low wire; above it for a high wire and a
    // long span; beyond it either way for stagger and gradients.
    if (f.kind == "height_low")
        return *f.limit - *f.peak;
    if (f.kind == "span" || f.kind == "height_high")
        return *f.peak - *f.limit;
    // The sign of the peak is dropped: -0.45 against a limit of 0.4 gives 0.05, the same as +0.45.
    return std::fabs(*f.peak) - *f.limit;
}

// Makes findings with different limits comparable: 0.05 beyond a limit of 0.4 is 0.125. A limit of
// 0 has no share, as it would divide by zero. A result from beyondLimit implies that the limit is
// set, so it can be dereferenced.
std::optional<double> shareBeyondLimit(const ReportFinding& f)
{
    const auto b = beyondLimit(f);
    if (!b || *f.limit == 0)
        return std::nullopt;
    return *b / std::fabs(*f.limit);
}

namespace {

// JSON has no NaN or infinity, hence null. Otherwise the shortest text that reads back as the same
// double is written, with a point as decimal sign whatever the locale; 32 characters are enough
// for it.
std::string number(double v)
{
    if (!std::isfinite(v))
        return "null";
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string number(const std::optional<double>& v)
{
    return v ? number(*v) : "null";
}

// A value for a table cell: short, but every digit that matters to a reader.
std::string shown(const std::optional<double>& v, int decimals)
{
    if (!v || !std::isfinite(*v))
        return "";
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, *v, std::chars_format::fixed, decimals);
    return std::string(text, r.ptr);
}

// Both kinds of quotes are replaced too, so the result can stand in an attribute value as well as
// in running text.
std::string html(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A JSON string that is also safe inside a script element.
void appendJson(std::string& out, const std::string& text)
{
    out += '"';
    // Read as unsigned, or the bytes of UTF-8 characters could be negative and fall under the
    // control character test below.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // A "</script>" inside a name would otherwise end the element that holds the JSON. A JSON
        // parser turns the escape back into the same character, so the data does not change.
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
            if (c < 0x20) {
                char u[8];
                std::snprintf(u, sizeof u, "\\u%04x", c);
                out += u;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

std::string json(const std::string& text)
{
    std::string out;
    appendJson(out, text);
    return out;
}

// Each text is escaped on its own, and the commas between them are written here; an empty list
// gives [].
std::string json(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (k)
            out += ',';
        appendJson(out, texts[k]);
    }
    return out + "]";
}

// Bytes as a base64 JSON string.
std::string base64(const std::vector<unsigned char>& bytes)
{
    // The surrounding quotes are part of the result, so callers insert it into JSON as it is.
    // Three bytes become four digits of six bits each, and the reserved size covers the padding
    // and the two quotes: 4 bytes take 8 characters plus 2.
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + 2);
    out += '"';
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t t = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += digits[(t >> 18) & 63];
        out += digits[(t >> 12) & 63];
        out += digits[(t >> 6) & 63];
        out += digits[t & 63];
    }
    // One byte left over gives two digits and "==", two bytes give three digits and "=", so the
    // length stays a multiple of four.
    if (i < bytes.size()) {
        std::uint32_t t = bytes[i] << 16;
        if (i + 1 < bytes.size())
            t |= bytes[i + 1] << 8;
        out += digits[(t >> 18) & 63];
        out += digits[(t >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(t >> 6) & 63] : '=';
        out += '=';
    }
    out += '"';
    return out;
}

// 32-bit little-endian words as base64: about 5.3 characters a value.
template <typename Word>
std::string base64Words(const std::vector<Word>& values)
{
    static_assert(sizeof(Word) == 4);
    std::vector<unsigned char> bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The bit pattern is taken over unchanged, so NaN survives, which a JSON number could not
        // express.
        const auto u = std::bit_cast<std::uint32_t>(values[i]);
        // Shifting the bytes out lowest first gives the same order on every host: 1.0f,
        // 0x3f800000, becomes 00 00 80 3f.
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<unsigned char>(u >> (8 * k));
    }
    return base64(bytes);
}

// float32, NaN kept.
std::string base64(const ReportFloats& values)
{
    return base64Words(values);
}

const char* positionsWord(ReportPositions::Kind kind)
{
    switch (kind) {
    case ReportPositions::Kind::none: return "none";
    case ReportPositions::Kind::spaced: return "spaced";
    case ReportPositions::Kind::perSample: return "perSample";
    }
    return "none";
}

// The chart's data: envelopes, samples and supports.
void writeChartData(std::ostream& out, const ReportRecording& r)
{
    // bucketOffsetM is an empty string unless the recording has listed positions and envelopes. A
    // recording short enough to need no envelopes has an empty list of levels.
    out << "{\"bucketOffsetM\":" << base64(r.bucketOffsetM) << ",\"levels\":[";
    for (std::size_t k = 0; k < r.levels.size(); ++k) {
        const auto& l = r.levels[k];
        out << (k ? "," : "") << "{\"bucketSize\":" << l.bucketSize << ",\"rawMin\":" << base64(l.rawMin)
            << ",\"rawMax\":" << base64(l.rawMax) << ",\"filteredMin\":" << base64(l.filteredMin)
            << ",\"filteredMax\":" << base64(l.filteredMax) << "}";
    }
    out << "],\"details\":[";
    for (std::size_t k = 0; k < r.details.size(); ++k) {
        const auto& d = r.details[k];
        out << (k ? "," : "") << "{\"first\":" << d.first << ",\"raw\":" << base64(d.raw)
            << ",\"filtered\":" << base64(d.filtered) << ",\"baseKm\":" << number(d.baseKm)
            << ",\"offsetM\":" << base64(d.offsetM) << "}";
    }
    // Sample numbers are packed as 32-bit words; a larger number is held at the highest one
    // instead of wrapping to a wrong place.
    std::vector<std::uint32_t> supports;
    supports.reserve(r.supports.size());
    for (const auto& s : r.supports)
        supports.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(s.sample, UINT32_MAX)));
    out << "],\"supports\":" << base64Words(supports);
    // Along a line plan, the supports' names and design values.
    if (std::any_of(r.supports.begin(), r.supports.end(), [](const ReportSupport& s) { return !s.name.empty(); })) {
        // Names and design values run parallel to the supports array, so a support without a
        // design value still takes an entry, a NaN. Leaving it out would shift all that follow.
        std::vector<std::string> names;
        ReportFloats design;
        for (const auto& s : r.supports) {
            names.push_back(s.name);
            design.push_back(s.design ? static_cast<float>(*s.design) : floatNaN);
        }
        out << ",\"supportNames\":" << json(names) << ",\"supportDesign\":" << base64(design);
        // Values of the earlier night are added only when at least one support has one, again with
        // one entry per support.
        if (std::any_of(r.supports.begin(), r.supports.end(), [](const ReportSupport& s) { return s.earlier; })) {
            ReportFloats earlier;
            for (const auto& s : r.supports)
                earlier.push_back(s.earlier ? static_cast<float>(*s.earlier) : floatNaN);
            out << ",\"supportEarlier\":" << base64(earlier);
        }
    }
    out << "}";
}

// The findings' rows as the findings file holds them, and how far each lies
// beyond its limit (float32; NaN where it has none).
void writeFindingsData(std::ostream& out, const ReportRecording& r)
{
    // All rows go into one JSON string, one line each, in the order of the findings; entry k of
    // beyond belongs to line k, so both must be filled in the same loop.
    std::string rows;
    std::size_t length = 0;
    for (const auto& f : r.findings)
        length += f.row.size() + 1;
    // The sixteenth on top leaves room for escapes; it only spares reallocations, and the string
    // can grow past it.
    rows.reserve(length + length / 16);
    ReportFloats beyond;
    beyond.reserve(r.findings.size());
    std::string text;
    text.reserve(length);
    for (const auto& f : r.findings) {
        text += f.row;
        text += '\n';
        const auto b = beyondLimit(f);
        beyond.push_back(b ? static_cast<float>(*b) : floatNaN);
    }
    appendJson(rows, text);
    out << "{\"rows\":" << rows << ",\"beyond\":" << base64(beyond) << "}";
}

// What the page knows of each recording before it reads its data.
void writeNightData(std::ostream& out, const ReportPage& page)
{
    // The recordings are listed in page order, and their position in this list is the number used
    // in the ids chart-N, data-N and findings-N.
    out << "{\"findingsHeader\":" << json(page.findingsHeader) << ",\"findingsFile\":" << json(page.findingsFile)
        << ",\"title\":" << json(page.title) << ",\"recordings\":[";
    for (std::size_t i = 0; i < page.recordings.size(); ++i) {
        const auto& r = page.recordings[i];
        out << (i ? ",\n" : "\n") << "{\"name\":" << json(r.name) << ",\"kind\":" << json(r.kind)
            << ",\"unit\":" << json(r.unit) << ",\"samples\":" << r.samples << ",\"positions\":\""
            << positionsWord(r.positionsKind) << "\",\"startKm\":" << number(r.startKm)
            << ",\"stepKm\":" << number(r.stepKm) << ",\"endKm\":" << number(r.endKm)
            << ",\"findings\":" << r.findings.size() << ",\"lines\":[";
        // A flag rather than an index, since the lines come from nested lists and a limit without
        // lines must not leave a stray comma.
        bool firstLine = true;
        for (const auto& l : r.limits)
            for (double v : l.lines) {
                out << (firstLine ? "" : ",") << "[" << number(v) << "," << json(l.label.empty() ? l.name : l.label)
                    << "]";
                firstLine = false;
            }
        out << "]}";
    }
    out << "]}";
}

// The attribute data-v holds the unrounded number and the cell shows the short text. A missing or
// infinite value leaves the attribute empty.
void cell(std::ostream& out, const std::optional<double>& sortValue, const std::string& text)
{
    out << "<td data-v=\"" << (sortValue && std::isfinite(*sortValue) ? number(*sortValue) : "") << "\">"
        << html(text) << "</td>";
}

void textCell(std::ostream& out, const std::string& text)
{
    out << "<td data-v=\"" << html(text) << "\">" << html(text) << "</td>";
}

// An empty value stays empty, so a missing number does not show as a lone unit.
std::string withUnit(const std::string& value, const std::string& unit)
{
    return value.empty() || unit.empty() ? value : value + " " + unit;
}

// The links to the earlier night and to the wear section appear under the same conditions under
// which those sections are written, so neither points nowhere. The style is placed in the page
// itself. The body stays open for the caller to fill and close.
void writeHead(std::ostream& out, const ReportPage& page)
{
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>" << html(page.title) << "</title>\n<style>\n"
        << reportStyle << "</style>\n</head>\n<body>\n<header>\n<h1>" << html(page.title) << "</h1>\n"
        << "<p class=\"made\">Made <time id=\"made\" datetime=\"" << html(page.made) << "\">" << html(page.made)
        << "</time> by railmeas <span id=\"version\">" << html(page.toolVersion) << "</span>.</p>\n"
        << "<nav><a href=\"#overview-section\">Recordings</a> <a href=\"#findings-section\">Findings</a> "
        << (page.sinceEarlier ? "<a href=\"#since-earlier\">Since the earlier night</a> " : "")
        << "<a href=\"#charts\">Charts</a>" << (page.wear.empty() ? "" : " <a href=\"#wear-section\">Wear</a>")
        << " <a href=\"#settings\">Parameters and limits</a></nav>\n</header>\n";
}

// The parameters and limits, one table per group (the kind of recording
// they apply to), each value with its unit.
void writeSettings(std::ostream& out, const ReportPage& page)
{
    // Groups appear in the order in which the parameters first name them, and the rows keep their
    // order within a group, even if the groups are mixed in the list.
    std::vector<std::string> groups;
    for (const auto& p : page.parameters)
        if (std::find(groups.begin(), groups.end(), p.group) == groups.end())
            groups.push_back(p.group);
    out << "<section id=\"settings\">\n<h2>Parameters and limits</h2>\n";
    for (const auto& g : groups) {
        out << "<h3>" << html(g.empty() ? std::string("every recording") : g) << "</h3>\n<table class=\"parameters\">\n"
            << "<thead><tr><th>Setting</th><th>Value</th></tr></thead>\n<tbody>\n";
        for (const auto& p : page.parameters)
            if (p.group == g)
                out << "<tr><td>" << html(p.name) << "</td><td>" << html(p.value) << "</td></tr>\n";
        out << "</tbody>\n</table>\n";
    }
    // The wear limit is held outside the parameter list and therefore gets a table of its own.
    if (page.wearLimitMm)
        out << "<h3>wear scans</h3>\n<table class=\"parameters\">\n<thead><tr><th>Setting</th><th>Value</th></tr>"
            << "</thead>\n<tbody>\n<tr><td>wear limit</td><td>" << number(*page.wearLimitMm)
            << " mm</td></tr>\n</tbody>\n</table>\n";
    out << "</section>\n";
}

// Collects the kinds that occur, the known ones in a fixed order and the rest after them
// alphabetically. Dropout, height_design and stagger come out as stagger, dropout, height_design.
// Table columns and filter both use this list, so a new kind shows up without a change here.
std::vector<std::string> kindsOf(const ReportPage& page)
{
    static const std::vector<std::string> order = {"stagger", "height_low", "height_high", "gradient", "dropout",
                                                   "span"};
    std::set<std::string> seen;
    for (const auto& r : page.recordings)
        for (const auto& f : r.findings)
            seen.insert(f.kind);
    std::vector<std::string> kinds;
    for (const auto& k : order)
        if (seen.erase(k))
            kinds.push_back(k);
    kinds.insert(kinds.end(), seen.begin(), seen.end());
    return kinds;
}

// The fragment alone leads to the chart without a script; the data attributes add which samples
// are meant, first and last included.
std::string gotoLink(std::size_t chart, std::size_t first, std::size_t last, const std::string& text)
{
    return "<a class=\"goto\" href=\"#chart-" + std::to_string(chart) + "\" data-chart=\"" + std::to_string(chart) +
           "\" data-first=\"" + std::to_string(first) + "\" data-last=\"" + std::to_string(last) + "\">" +
           html(text) + "</a>";
}

// The share beyond the limit as the page shows it: "+12.5 %".
std::string percent(double share)
{
    // One decimal below 10 percent and none from there on: 0.034 becomes "+3.4 %" and 0.27 becomes
    // "+27 %".
    return "+" + shown(share * 100.0, share * 100.0 < 10 ? 1 : 0) + " %";
}

void writeOverview(std::ostream& out, const ReportPage& page, const std::vector<std::string>& kinds)
{
    out << "<section id=\"overview-section\">\n<h2>Recordings</h2>\n<table id=\"overview\">\n<thead><tr>"
        << "<th>Recording</th><th>Kind</th><th>Samples</th><th>Length km</th><th>Missing</th>";
    for (const auto& k : kinds)
        out << "<th>" << html(k) << " <small>count, worst</small></th>";
    // One recording along a line plan is enough for the column; the others then show an empty
    // cell, so all rows have equally many.
    const bool planned = std::any_of(page.recordings.begin(), page.recordings.end(),
                                     [](const ReportRecording& r) { return !r.lineSummary.empty(); });
    out << "<th>Worst value</th><th>at km</th>" << (planned ? "<th>Supports along the line plan</th>" : "")
        << "</tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < page.recordings.size(); ++i) {
        const auto& r = page.recordings[i];
        // Count and worst finding of one kind in one recording. The pointer refers into the
        // recording's findings, which do not change while the row is written.
        struct PerKind
        {
            std::size_t count = 0;
            std::optional<double> worst;
            const ReportFinding* finding = nullptr;
        };
        std::map<std::string, PerKind> perKind;
        for (const auto& f : r.findings) {
            PerKind& k = perKind[f.kind];
            ++k.count;
            const auto share = shareBeyondLimit(f);
            // The share beyond the limit decides, so findings with different limits are ranked
            // fairly. A finding without a share is counted but cannot be the worst, and of equal
            // shares the first stays.
            if (share && (!k.worst || *share > *k.worst)) {
                k.worst = share;
                k.finding = &f;
            }
        }
        out << "<tr data-recording=\"" << html(r.name) << "\"><td><a href=\"#chart-" << i << "\">" << html(r.name)
            << "</a></td>";
        textCell(out, r.kind);
        cell(out, static_cast<double>(r.samples), std::to_string(r.samples));
        std::optional<double> length;
        // Absolute, as km may fall along the recording. Without positions the cell is empty rather
        // than 0.
        if (r.positionsKind != ReportPositions::Kind::none)
            length = std::fabs(r.endKm - r.startKm);
        cell(out, length, shown(length, 3));
        // An empty recording has a share of 0 instead of a division by zero.
        const double share = r.samples ? static_cast<double>(r.missing) / static_cast<double>(r.samples) : 0.0;
        cell(out, share, shown(share * 100.0, 2) + " %");
        for (const auto& k : kinds) {
            // The lookup adds an empty entry for a kind this recording lacks, so its cell shows 0
            // and the columns stay aligned with the head.
            const PerKind& c = perKind[k];
            out << "<td class=\"kind\" data-kind=\"" << html(k) << "\" data-v=\"" << c.count << "\"";
            if (c.worst)
                out << " data-worst=\"" << number(*c.worst) << "\"";
            out << ">" << c.count;
            if (c.finding)
                out << " " << gotoLink(i, c.finding->firstSample, c.finding->lastSample, percent(*c.worst));
            out << "</td>";
        }
        cell(out, r.worst, withUnit(shown(r.worst, 1), r.unit));
        // The text is the km with four decimals, or "sample N" without positions, and links to
        // that one sample. Without a worst value the cell has no text.
        out << "<td data-v=\"" << number(r.worstKm) << "\">"
            << (r.worst ? gotoLink(i, r.worstSample, r.worstSample,
                                   r.worstKm ? shown(r.worstKm, 4) : "sample " + std::to_string(r.worstSample))
                        : "")
            << "</td>";
        // The longest cell of the row: wrapped, so that the table fits the window.
        if (planned)
            out << "<td class=\"line-plan\" data-v=\"" << html(r.lineSummary) << "\">" << html(r.lineSummary)
                << "</td>";
        out << "</tr>\n";
    }
    out << "</tbody>\n</table>\n<p class=\"help\">Worst: how far the finding lies beyond its limit, as a share "
           "of the limit.</p>\n</section>\n";
}

// The findings table's frame; its rows are made in the browser from each
// recording's findings data, a page of rows at a time.
// The findings section; the recording filter lists `names`.
void writeFindings(std::ostream& out, const ReportPage& page, const std::vector<std::string>& kinds,
                   const std::vector<std::string>& names)
{
    // Both numbers of the "N of N findings" text start as this total. Only the frame is written
    // here; the table's head and body are left empty.
    std::size_t count = 0;
    for (const auto& r : page.recordings)
        count += r.findings.size();
    out << "<section id=\"findings-section\">\n<h2>Findings</h2>\n";
    if (!page.findingsFile.empty())
        out << "<p class=\"help\">Every finding of the night is also in <code>" << html(page.findingsFile)
            << "</code> beside this page.</p>\n";
    out << "<p class=\"filters\"><label>Kind <select id=\"filter-kind\"><option value=\"\">all</option>";
    for (const auto& k : kinds)
        out << "<option>" << html(k) << "</option>";
    out << "</select></label> <label>Recording <select id=\"filter-recording\"><option value=\"\">all</option>";
    for (const auto& name : names)
        out << "<option>" << html(name) << "</option>";
    out << "</select></label> <span id=\"findings-shown\">" << count << " of " << count << " findings</span>"
        << " <button type=\"button\" id=\"findings-csv\">Download these rows (CSV)</button></p>\n"
        << "<p class=\"pager\" id=\"findings-pager\"></p>\n"
        << "<div class=\"findings-scroll\"><table id=\"findings\">\n<thead></thead>\n<tbody></tbody>\n</table></div>\n"
        << "</section>\n";
}

// Writes a table of plain texts and marks each row whose text in flaggedColumn is one of the
// flagged words. The id goes in unescaped, so it must be a plain word; header and cells are
// escaped.
void writeTextTable(std::ostream& out, const char* id, const std::vector<std::string>& header,
                    const std::vector<std::vector<std::string>>& rows, std::size_t flaggedColumn,
                    const std::vector<std::string>& flagged)
{
    out << "<div class=\"findings-scroll\"><table id=\"" << id << "\">\n<thead><tr>";
    for (const std::string& h : header)
        out << "<th>" << html(h) << "</th>";
    out << "</tr></thead>\n<tbody>\n";
    for (const auto& row : rows) {
        // The bound is checked first, so a row too short to have the column is written unmarked.
        const bool flag = flaggedColumn < row.size() &&
                          std::find(flagged.begin(), flagged.end(), row[flaggedColumn]) != flagged.end();
        out << "<tr" << (flag ? " class=\"flagged\"" : "") << ">";
        for (const std::string& c : row)
            out << "<td>" << html(c) << "</td>";
        out << "</tr>\n";
    }
    out << "</tbody>\n</table></div>\n";
}

// What changed since the earlier night: the findings compared, those new
// and gone first, then the supports whose values changed most.
void writeSinceEarlier(std::ostream& out, const ReportPage& page)
{
    if (!page.sinceEarlier)
        return;
    // Safe to dereference after the check above. The rows are written in the order they come in;
    // nothing is sorted here, so the order the headings promise must already be in the data.
    const ReportSinceEarlier& s = *page.sinceEarlier;
    out << "<section id=\"since-earlier\">\n<h2>Since the earlier night</h2>\n<p class=\"help\">Compared with the "
           "results in <code>" << html(s.earlierFolder) << "</code>, support by support along the line plan: "
        << s.findings.size() << (s.findings.size() == 1 ? " finding" : " findings") << " of either night, "
        << s.supportsCompared << " supports measured by either.</p>\n";
    // A comparison that found nothing to compare must not read as one that found no change.
    if (s.supportsCompared == 0 && s.findings.empty())
        out << "<p class=\"note\"><strong>Nothing was compared:</strong> no recording of this night pairs up with "
               "the earlier night's results; see why below.</p>\n";
    // Written only when change limits apply, since otherwise no support can become a finding
    // through its change.
    if (!s.changeLimits.empty()) {
        out << "<p class=\"help\">A support whose change is beyond its limit (";
        for (std::size_t i = 0; i < s.changeLimits.size(); ++i)
            out << (i ? ", " : "") << html(s.changeLimits[i]);
        out << ") is a finding of kind stagger_change or height_change, change <code>changed</code>.</p>\n";
    }
    if (!s.notCompared.empty()) {
        out << "<ul class=\"not-compared\">\n";
        for (const auto& [name, why] : s.notCompared)
            out << "<li>" << html(name) << ": not compared: " << html(why) << "</li>\n";
        out << "</ul>\n";
    }
    out << "<h3>Findings: new and gone first</h3>\n";
    // The second column is the one looked at for these words.
    writeTextTable(out, "findings-compared", s.findingsHeader, s.findings, 1, {"new", "gone", "changed"});
    out << "<h3>Supports: the largest changes first</h3>\n";
    // Tells the reader that the list is cut short, by comparing its length with the number of
    // supports compared.
    if (s.changes.size() < s.supportsCompared)
        out << "<p class=\"help\">The " << s.changes.size() << " largest of " << s.supportsCompared
            << " supports; every one is in the recordings' NAME_changes.csv of <code>railmeas compare</code>.</p>\n";
    // The last column is looked at here. With an empty header the index wraps to the largest
    // number, which no row reaches, so nothing is marked.
    writeTextTable(out, "changes", s.changesHeader, s.changes, s.changesHeader.size() - 1,
                   {"earlier only", "later only"});
    out << "</section>\n";
}

// How the charts are used, above them.
constexpr const char* CHART_HELP =
    "<p class=\"help\">Wheel: zoom at the pointer (over the value axis, or with Alt: the values). Drag: pan. "
    "Shift-drag: zoom to the stretch. Double-click: the whole recording. Light: raw values; dark: filtered; "
    "shaded: findings; triangles: supports; dashed: limits.</p>\n";

// Each recording gets a toolbar, an empty canvas and two JSON blocks. Chart data and findings data
// stand in separate elements, so that either can be read without parsing the other.
void writeCharts(std::ostream& out, const ReportPage& page)
{
    out << "<section id=\"charts\">\n<h2>Charts</h2>\n" << CHART_HELP;
    if (std::any_of(page.recordings.begin(), page.recordings.end(),
                    [](const ReportRecording& r) { return !r.lineSummary.empty(); }))
        out << "<p class=\"help\">Along the line plan the km are the plan's; zoomed to a few spans, the supports "
               "are named and their design values drawn as open diamonds.</p>\n";
    if (page.sinceEarlier && !page.sinceEarlier->earlierValues.empty())
        out << "<p class=\"help\">Dashed orange: the earlier night's stagger at each support, joined support to "
               "support, under this night's line.</p>\n";
    for (std::size_t i = 0; i < page.recordings.size(); ++i) {
        const auto& r = page.recordings[i];
        out << "<div class=\"recording\" id=\"recording-" << i << "\">\n<h3>" << html(r.name) << " <small>"
            << html(r.kind) << ", " << r.samples << " samples</small></h3>\n"
            << "<div class=\"toolbar\"><button data-act=\"whole\">Whole</button><button data-act=\"in\">+</button>"
            << "<button data-act=\"out\">−</button><button data-act=\"left\">←</button>"
            << "<button data-act=\"right\">→</button><button data-act=\"yin\" title=\"values: zoom in\">↕+</button>"
            << "<button data-act=\"yout\" title=\"values: zoom out\">↕−</button>"
            << "<span class=\"readout\"></span></div>\n"
            << "<div class=\"chart\" id=\"chart-" << i << "\" data-recording=\"" << html(r.name)
            << "\" data-index=\"" << i << "\" tabindex=\"0\"><canvas></canvas></div>\n"
            << "<script type=\"application/json\" class=\"chart-data\" id=\"data-" << i << "\">";
        // Goes into the script element without HTML escaping, because a browser does not decode
        // entities there; the JSON escapes keep it from ending the element early.
        writeChartData(out, r);
        out << "</script>\n<script type=\"application/json\" class=\"findings-data\" id=\"findings-" << i << "\">";
        writeFindingsData(out, r);
        out << "</script>\n";
        if (r.findingsWithoutDetail)
            out << "<p class=\"note\">" << r.findingsWithoutDetail
                << " findings lie beyond the samples this page carries: they show as envelopes only.</p>\n";
        out << "</div>\n";
    }
    out << "</section>\n";
}

// A picture of one scan side: its points, the face line and the maximum.
void writeWearPicture(std::ostream& out, const ReportWear& w)
{
    // The frame is fitted to the scan points alone. Points with a missing coordinate take no part,
    // and the first complete point sets all four bounds, so the zeros here have no effect on them.
    double minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    bool any = false;
    for (const auto& [y, z] : w.pointsMm) {
        if (!present(y) || !present(z))
            continue;
        if (!any) {
            minY = maxY = y;
            minZ = maxZ = z;
            any = true;
        }
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
    }
    if (!any) {
        out << "<p class=\"note\">No points to draw.</p>";
        return;
    }
    // The face is nearly straight: y is stretched to the width so that the
    // wear shows, z keeps the height.
    const double width = 360, height = 240, pad = 12;
    // The lower bound on the extent avoids a division by zero when all points share one
    // coordinate. The two scales are independent: y from 10 to 20 mm fills the 336 units between
    // the margins at 33.6 per mm, so y = 15 lies at 180.
    const double scaleY = (width - 2 * pad) / std::max(maxY - minY, 1e-9);
    const double scaleZ = (height - 2 * pad) / std::max(maxZ - minZ, 1e-9);
    auto px = [&](double y) { return pad + (y - minY) * scaleY; };
    // SVG counts downwards, so z is turned over: the smallest z lies at 228 near the bottom and
    // the largest at 12.
    auto py = [&](double z) { return height - pad - (z - minZ) * scaleZ; };
    out << "<svg class=\"wear-picture\" viewBox=\"0 0 " << width << " " << height << "\" width=\"" << width
        << "\" height=\"" << height << "\" role=\"img\" aria-label=\"" << html(w.name + " " + w.side) << "\">";
    out << "<polyline class=\"scan\" points=\"";
    // Thins a dense scan by whole steps: 10000 points are drawn as every fifth, 2000 in all. As
    // the division rounds down, up to 3999 points are drawn unthinned.
    const std::size_t step = std::max<std::size_t>(1, w.pointsMm.size() / 2000);
    for (std::size_t i = 0; i < w.pointsMm.size(); i += step) {
        const auto [y, z] = w.pointsMm[i];
        if (present(y) && present(z))
            out << shown(px(y), 1) << "," << shown(py(z), 1) << " ";
    }
    out << "\"/>";
    // The face line needs all four coordinates; a side without a face line is drawn as its scan
    // alone.
    if (w.faceBottomYMm && w.faceTopYMm && w.faceBottomZMm && w.faceTopZMm)
        out << "<line class=\"face\" x1=\"" << shown(px(*w.faceBottomYMm), 1) << "\" y1=\""
            << shown(py(*w.faceBottomZMm), 1) << "\" x2=\"" << shown(px(*w.faceTopYMm), 1) << "\" y2=\""
            << shown(py(*w.faceTopZMm), 1) << "\"/>";
    if (w.atYMm && w.atZMm)
        out << "<circle class=\"maximum\" cx=\"" << shown(px(*w.atYMm), 1) << "\" cy=\"" << shown(py(*w.atZMm), 1)
            << "\" r=\"4\"/>";
    out << "</svg>";
}

void writeWear(std::ostream& out, const ReportPage& page)
{
    if (page.wear.empty())
        return;
    out << "<section id=\"wear-section\">\n<h2>Wear of the power rail</h2>\n<table id=\"wear\">\n<thead><tr>"
        << "<th>Scan</th><th>Side</th><th>Maximum wear</th><th>at y mm</th><th>at z mm</th><th>State</th>"
        << "</tr></thead>\n<tbody>\n";
    // A message takes the place of any judgement against the limit. A maximum exactly at the limit
    // counts as within it, and without a limit or a message the state stays empty.
    for (const auto& w : page.wear) {
        std::string state;
        if (!w.message.empty())
            state = w.message;
        else if (page.wearLimitMm && w.maximumMm && *w.maximumMm > *page.wearLimitMm)
            state = "beyond the limit";
        else if (page.wearLimitMm)
            state = "within the limit";
        // The mark hangs on the exact wording set above, so both texts must be changed together.
        const bool flagged = state == "beyond the limit";
        out << "<tr" << (flagged ? " class=\"flagged\"" : "") << ">";
        textCell(out, w.name);
        textCell(out, w.side);
        cell(out, w.maximumMm, withUnit(shown(w.maximumMm, 2), "mm"));
        cell(out, w.atYMm, shown(w.atYMm, 1));
        cell(out, w.atZMm, shown(w.atZMm, 1));
        textCell(out, state);
        out << "</tr>\n";
    }
    out << "</tbody>\n</table>\n<div class=\"wear-pictures\">\n";
    // A second pass, so that the pictures follow the complete table in the same order.
    for (const auto& w : page.wear) {
        out << "<figure>";
        writeWearPicture(out, w);
        out << "<figcaption>" << html(w.name) << ", " << html(w.side) << " side"
            << (w.maximumMm ? ": " + shown(w.maximumMm, 2) + " mm" : std::string())
            << " (y stretched)</figcaption></figure>\n";
    }
    out << "</div>\n</section>\n";
}

} // namespace

// The kinds are worked out once and given to both the overview and the filter, so the two agree.
// The night's data and the script come last, when all elements and data blocks before them have
// been parsed and can be found by the script.
void writeReportPage(std::ostream& out, const ReportPage& page)
{
    const auto kinds = kindsOf(page);
    writeHead(out, page);
    out << "<main>\n<noscript><p class=\"note\">This page draws its findings table and charts with JavaScript, "
           "which is off: the overview and the parameters below hold without it.</p></noscript>\n";
    if (!page.failed.empty()) {
        out << "<section id=\"failed\">\n<h2>Not in this report</h2>\n<ul>\n";
        for (const auto& [name, why] : page.failed) {
            // The message names its file already when it starts with it.
            const bool named = why.compare(0, name.size() + 1, name + ":") == 0;
            out << "<li>" << html(named ? why : name + ": " + why) << "</li>\n";
        }
        out << "</ul>\n</section>\n";
    }
    writeOverview(out, page, kinds);
    // The filter offers only recordings with findings, as any other choice would give an empty
    // table.
    std::vector<std::string> withFindings;
    for (const auto& r : page.recordings)
        if (!r.findings.empty())
            withFindings.push_back(r.name);
    writeFindings(out, page, kinds, withFindings);
    writeSinceEarlier(out, page);
    writeCharts(out, page);
    writeWear(out, page);
    writeSettings(out, page);
    out << "</main>\n<script type=\"application/json\" id=\"night-data\">";
    writeNightData(out, page);
    out << "</script>\n<script>\n" << reportScript << "</script>\n</body>\n</html>\n";
}

// The kinds come from the caller here instead of being collected from the page's findings.
// Overview, wear and embedded data are absent; the page starts with a note that the server is
// being asked, and the empty icon address spares a request for one.
void writeServedReportPage(std::ostream& out, const ReportPage& page, const std::vector<std::string>& kinds)
{
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>" << html(page.title) << "</title>\n<link rel=\"stylesheet\" href=\"/page.css\">\n"
        << "<link rel=\"icon\" href=\"data:,\">\n</head>\n"
        << "<body>\n<header>\n<h1>" << html(page.title) << "</h1>\n"
        << "<p class=\"made\">Served from this machine by railmeas <span id=\"version\">" << html(page.toolVersion)
        << "</span>: every sample of every recording.</p>\n"
        << "<nav><a href=\"#findings-section\">Findings</a> <a href=\"#charts\">Charts</a> "
        << "<a href=\"#settings\">Parameters and limits</a></nav>\n</header>\n"
        << "<main>\n<noscript><p class=\"note\">This page draws its findings table and charts with JavaScript, "
           "which is off.</p></noscript>\n<p class=\"note\" id=\"preparing\">Asking the server for the night.</p>\n";
    // Every recording is offered in the filter, with no check whether it has findings.
    std::vector<std::string> names;
    for (const auto& r : page.recordings)
        names.push_back(r.name);
    writeFindings(out, page, kinds, names);
    // The section holds the help text alone and no chart elements, unlike the one in the
    // self-contained page.
    out << "<section id=\"charts\">\n<h2>Charts</h2>\n" << CHART_HELP << "</section>\n";
    writeSettings(out, page);
    out << "</main>\n<script src=\"/page.js\"></script>\n</body>\n</html>\n";
}

} // namespace railmeas
