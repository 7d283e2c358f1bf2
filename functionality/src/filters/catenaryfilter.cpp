#include "catenaryfilter.h"
#include "catenaryfilterblockmedian.h"
#include "catenaryfiltermedian.h"
#include "processorcount.h"
#include "signalparts.h"

#include <cassert>
#include <cstring>
#include <limits>

#include <immintrin.h>

namespace railmeas {

// ---------------------------------------------------------------- window filters

const std::vector<double>& WindowFilterBase::flush()
{
    const std::uint32_t c = count;
    const std::uint32_t n = std::min(c / 2, filterLength / 2);
    flushValues.clear();
    for (std::uint32_t i = n; i-- > 0;)
        flushValues.push_back(filterWindow(c - 2 * i - 1, c));
    return flushValues;
}

MedianFilter::MedianFilter(std::uint32_t filterLength)
    : WindowFilterBase(filterLength), m_Window(std::make_unique<OrderedWindow>(filterLength))
{
}

MedianFilter::~MedianFilter() = default;

MedianFilter::MedianFilter(const MedianFilter& other)
    : WindowFilterBase(other), m_Window(std::make_unique<OrderedWindow>(*other.m_Window)),
      m_Follows(other.m_Follows)
{
}

MedianFilter& MedianFilter::operator=(const MedianFilter& other)
{
    if (this != &other) {
        WindowFilterBase::operator=(other);
        *m_Window = *other.m_Window;
        m_Follows = other.m_Follows;
    }
    return *this;
}

void MedianFilter::restart()
{
    if (m_Follows == Follows::samples)
        m_Follows = Follows::nothing;
}

double MedianFilter::shortWindowMedian(const double* s, std::uint32_t length)
{
    if (length == 1)
        return s[0];
    // Three samples, most often all valid.
    const bool valid0 = s[0] == s[0], valid1 = s[1] == s[1], valid2 = s[2] == s[2];
    if (valid0 && valid1 && valid2)
        return medianOfThree(s[0], s[1], s[2]);
    if (valid0 + valid1 + valid2 == 2) {
        const double a = valid0 ? s[0] : s[1];
        const double b = valid2 ? s[2] : s[1];
        return (a + b) / 2;
    }
    return valid0 ? s[0] : valid1 ? s[1] : valid2 ? s[2] : quietNaN();
}

double MedianFilter::slidingMedian(Follows stream, const double* samples,
                                   std::uint64_t samplesStart, std::uint64_t first,
                                   std::uint64_t last)
{
    OrderedWindow& window = *m_Window;
    if (m_Follows != stream || first < window.first() || first > window.end()
        || last < window.end()) {
        window.clear(first);
        m_Follows = stream;
    }
    // Where the window slides by whole samples, each step takes the oldest
    // sample's place for the newest.
    while (window.first() < first && window.end() < last)
        window.replaceFront(samples[window.end() - samplesStart]);
    while (window.first() < first)
        window.popFront();
    for (std::uint64_t i = window.end(); i < last; ++i)
        window.pushBack(samples[i - samplesStart]);
    return window.median();
}

double MedianFilter::filterWindow(std::uint32_t first, std::uint32_t last)
{
    const std::uint32_t length = last - first;
    if (length <= 3)
        return shortWindowMedian(windowSamples(first, last), length);
    return slidingMedian(Follows::samples, windowSamples(first, last), first, first, last);
}

void MedianFilter::filterStream(const double* samples, std::size_t n, double* out)
{
    filterStreamPart(samples, 0, n, 0, n, out);
}

namespace {
// The shortest window whose full windows are taken block by block (chosen by
// measurement).
constexpr std::uint32_t SHORTEST_BLOCK_SORTED = 65;
} // namespace

void MedianFilter::filterStreamPart(const double* in, std::size_t inStart, std::size_t n,
                                    std::size_t from, std::size_t to, double* out)
{
    if (from == 0 && m_Follows == Follows::wholeStream)
        m_Follows = Follows::nothing;
    // Output k is the median over the samples k - h .. k + h with
    // h = min(k, L / 2, n - 1 - k), as for the average.
    const std::size_t halfLength = filterLength / 2;
    std::size_t k = from;
    if (filterLength == 3) {
        // The spike suppressor's whole windows, most often of three valid
        // samples.
        for (; k < to && k < 1; ++k)
            out[k - from] = in[k - inStart];
        for (; k < to && k + 1 < n; ++k) {
            const double* s = in + (k - 1 - inStart);
            out[k - from] = s[0] == s[0] && s[1] == s[1] && s[2] == s[2] ? medianOfThree(s[0], s[1], s[2])
                                                                         : shortWindowMedian(s, 3);
        }
    }
    const auto shrinkingOrSliding = [&](std::size_t end) {
        for (; k < end; ++k) {
            const std::size_t h = std::min({k, halfLength, n - 1 - k});
            out[k - from] = h <= 1 ? shortWindowMedian(in + (k - h - inStart), static_cast<std::uint32_t>(2 * h + 1))
                                   : slidingMedian(Follows::wholeStream, in, inStart, k - h, k + h + 1);
        }
    };
    if (filterLength >= SHORTEST_BLOCK_SORTED && n >= filterLength) {
        // The full windows, when there are enough of them to pay for sorting
        // a block or two of samples.
        const std::size_t fullFrom = std::max(k, halfLength);
        const std::size_t fullTo = std::min(to, n - halfLength);
        if (fullTo > fullFrom && fullTo - fullFrom >= filterLength / 4) {
            shrinkingOrSliding(fullFrom);
            blockSortedMedians(in + (fullFrom - halfLength - inStart), filterLength, fullTo - fullFrom,
                               out + (fullFrom - from));
            k = fullTo;
            // The ordered window did not follow.
            if (m_Follows == Follows::wholeStream)
                m_Follows = Follows::nothing;
        }
    }
    shrinkingOrSliding(to);
}

double AverageFilter::filterWindow(std::uint32_t first, std::uint32_t last)
{
    return averageOf(windowSamples(first, last), last - first);
}

double AverageFilter::averageOfValid(const double* s, std::uint32_t length)
{
    double sum = 0.0;
    std::uint32_t valid = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (s[i] == s[i]) {
            sum += s[i];
            ++valid;
        }
    }
    return valid != 0 ? sum / valid : quietNaN();
}

void AverageFilter::filterStream(const double* samples, std::size_t n, double* out) const
{
    filterStreamPart(samples, 0, n, 0, n, out);
}

void AverageFilter::filterStreamPart(const double* in, std::size_t inStart, std::size_t n,
                                     std::size_t from, std::size_t to, double* out) const
{
    // Output k is the mean over the samples k - h .. k + h with
    // h = min(k, L / 2, n - 1 - k): the windows shrink symmetrically at both
    // ends of the stream.
    const std::size_t halfLength = filterLength / 2;
    const auto windowOf = [in, inStart, n, halfLength](std::size_t k) {
        const std::size_t h = std::min({k, halfLength, n - 1 - k});
        return averageOf(in + (k - h - inStart), static_cast<std::uint32_t>(2 * h + 1));
    };
    std::size_t k = from;
    for (; k < to && k < halfLength; ++k)
        out[k - from] = windowOf(k);
    const std::size_t wholeEnd = std::min(to, n > 2 * halfLength ? n - halfLength : 0);
    if (k < wholeEnd) {
        averageWholeWindows(in + (k - halfLength - inStart), wholeEnd - k, out + (k - from));
        k = wholeEnd;
    }
    for (; k < to; ++k)
        out[k - from] = windowOf(k);
}

namespace {

// Sums of 2 * Pairs windows of length samples each, the first starting at s,
// each next one a sample later: each SSE2 lane adds up its own window in
// sample order from 0.0, rounded as the scalar addition rounds, and the
// independent sums keep the adders busy.
template <int Pairs>
void sumWindows(const double* s, std::uint32_t length, double* sums)
{
    __m128d sum[Pairs];
    for (int p = 0; p < Pairs; ++p)
        sum[p] = _mm_setzero_pd();
    for (std::uint32_t i = 0; i < length; ++i)
        for (int p = 0; p < Pairs; ++p)
            sum[p] = _mm_add_pd(sum[p], _mm_loadu_pd(s + i + 2 * p));
    for (int p = 0; p < Pairs; ++p)
        _mm_storeu_pd(sums + 2 * p, sum[p]);
}

// The same with four lanes of AVX: 4 * Quads windows. Each lane still adds
// its own window in sample order from 0.0, so the sums are bit for bit those
// of the SSE2 form and of the scalar loop; only more of them run at once.
template <int Quads>
__attribute__((target("avx"))) void sumWindowsWide(const double* s, std::uint32_t length, double* sums)
{
    __m256d sum[Quads];
    for (int q = 0; q < Quads; ++q)
        sum[q] = _mm256_setzero_pd();
    for (std::uint32_t i = 0; i < length; ++i)
        for (int q = 0; q < Quads; ++q)
            sum[q] = _mm256_add_pd(sum[q], _mm256_loadu_pd(s + i + 4 * q));
    for (int q = 0; q < Quads; ++q)
        _mm256_storeu_pd(sums + 4 * q, sum[q]);
}

// Whole windows summed at a time: enough independent sums for the adders'
// throughput on long windows (eight four-lane sums with AVX, eight two-lane
// sums without).
constexpr std::size_t WIDE_WINDOWS_AT_A_TIME = 32;
constexpr std::size_t NARROW_WINDOWS_AT_A_TIME = 16;
// Shorter windows keep the two-lane form: with few additions per window the
// wider blocks' bookkeeping costs more than the lanes save (measured).
constexpr std::uint32_t SHORTEST_WIDE_WINDOW = 32;
// Whole windows taken per part: the part's samples are looked at for NaN
// once, and cleaned of them when they hold any. A last part shorter than
// this joins the one before, so that every part has whole blocks of windows.
constexpr std::size_t WINDOWS_PER_PART = 1024;

// Whether the processor and the system run AVX; asked once.
bool hasAvx()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

} // namespace

void AverageFilter::averageWholeWindows(const double* s, std::size_t count, double* out) const
{
    // Windows with a NaN are summed over a copy of their samples in which
    // each NaN is 0.0: adding +0.0 leaves a sum started from 0.0 as it is (it
    // is never -0.0), so the sums are those of the valid samples in sample
    // order; the valid samples are counted through running counts.
    const std::uint32_t length = filterLength;
    const bool wide = length >= SHORTEST_WIDE_WINDOW && hasAvx();
    const std::size_t block = wide ? WIDE_WINDOWS_AT_A_TIME : NARROW_WINDOWS_AT_A_TIME;
    std::vector<double> cleaned;
    std::vector<std::uint32_t> validBefore;
    double sums[WIDE_WINDOWS_AT_A_TIME];
    for (std::size_t part = 0; part < count;) {
        const std::size_t left = count - part;
        const std::size_t windows = left < 2 * WINDOWS_PER_PART ? left : WINDOWS_PER_PART;
        const double* samples = s + part;
        const std::size_t sampleCount = windows + length - 1;
        bool anyNaN = false;
        for (std::size_t i = 0; i < sampleCount; ++i)
            anyNaN |= samples[i] != samples[i];
        if (anyNaN) {
            cleaned.resize(sampleCount);
            validBefore.resize(sampleCount + 1);
            validBefore[0] = 0;
            for (std::size_t i = 0; i < sampleCount; ++i) {
                const bool valid = samples[i] == samples[i];
                cleaned[i] = valid ? samples[i] : 0.0;
                validBefore[i + 1] = validBefore[i] + (valid ? 1 : 0);
            }
            samples = cleaned.data();
        }
        // The divisor of each window: its length, or its valid samples.
        const auto valid = [&](std::size_t window) {
            return anyNaN ? validBefore[window + length] - validBefore[window] : length;
        };
        double* o = out + part;
        const auto sumBlock = [&](std::size_t w) {
            if (wide)
                sumWindowsWide<WIDE_WINDOWS_AT_A_TIME / 4>(samples + w, length, sums);
            else
                sumWindows<NARROW_WINDOWS_AT_A_TIME / 2>(samples + w, length, sums);
            for (std::size_t j = 0; j < block; ++j) {
                const std::uint32_t n = valid(w + j);
                o[w + j] = n != 0 ? sums[j] / n : quietNaN();
            }
        };
        std::size_t w = 0;
        for (; w + block <= windows; w += block)
            sumBlock(w);
        if (w < windows && windows >= block) {
            // The last windows as a whole block ending with them: the few
            // windows it takes again get the very same sums.
            sumBlock(windows - block);
            w = windows;
        }
        for (; w < windows; ++w) {
            const std::uint32_t n = valid(w);
            o[w] = n != 0 ? sumInOrder(samples + w, length) / n : quietNaN();
        }
        part += windows;
    }
}

// ---------------------------------------------------------------- range filter, extrema

RemoveDistantValuesFilter::RemoveDistantValuesFilter(const ValueRangeSpecs& specs) : specs(specs)
{
    RAILMEAS_REQUIRE(specs.lowExtreme < specs.highExtreme);
}

bool ExtremaFinder::take(double x)
{
    result.isExtreme = false;
    bool moved = false;
    if (x != x) {
        // a missing sample: counted, nothing else
    } else if (reference != reference) {
        // only after a NaN half range has made the reference NaN
        reference = x;
    } else if (x != reference) {
        // Stays within the half range, or moves on; the comparisons are the
        // "within" tests, so a NaN half range always moves on.
        const bool above = x > reference;
        const bool stays = above ? x <= reference + halfRange : x >= reference - halfRange;
        if (!stays) {
            if (direction == (above ? -1 : 1)) {
                result.isExtreme = true;
                result.type = above ? Minimum : Maximum;
                result.index = candidateIndex;
                result.value = candidateValue;
            }
            direction = above ? 1 : -1;
            reference = above ? x - halfRange : x + halfRange;
            candidateIndex = count;
            candidateValue = x;
            moved = true;
        }
    }
    ++count;
    return moved;
}

const MaybeExtreme& ExtremaFinder::findExtreme(double x)
{
    take(x);
    return result;
}

namespace {

// A piece is searched on a thread of its own only where it holds at least
// this many samples: below that, the thread costs more than the search.
constexpr std::size_t EXTREMA_PIECE = std::size_t(1) << 16;

// The first moves of a guess kept for joining it: the true finder joins a
// guess within a few moves (the next new extreme both see), so a piece whose
// first moves all miss is searched on by the true finder alone.
constexpr std::size_t EXTREMA_MOVES_KEPT = 4096;

struct ExtremaMove
{
    std::size_t sample;
    std::int32_t direction;
};

} // namespace

void ExtremaFinder::findExtremes(const double* values, std::size_t n, unsigned threads, std::vector<MaybeExtreme>& found)
{
    const std::size_t most = threads == 0 ? usableProcessors() : threads;
    const std::size_t pieces = std::min(most, n / EXTREMA_PIECE);
    // A guess relies on a move leaving a state of its own: a half range that
    // is no finite number leaves a NaN or infinite reference no move fixes.
    // And the sample numbers of every piece must fit the finder's count.
    const bool guessable = halfRange - halfRange == 0 && reference == reference &&
                           n <= std::size_t(std::numeric_limits<std::int32_t>::max() - count);
    if (pieces < 2 || !guessable) {
        for (std::size_t k = 0; k < n; ++k)
            if (take(values[k]))
                if (result.isExtreme)
                    found.push_back(result);
        return;
    }
    const auto pieceStart = [&](std::size_t p) { return n / pieces * p + std::min(p, n % pieces); };
    struct Guess
    {
        ExtremaFinder finder{0.0};
        std::vector<ExtremaMove> moves;
        std::vector<std::pair<std::size_t, MaybeExtreme>> found; // with the sample that reported it
    };
    // Every guess starts unmoved at its piece's first sample, set up here,
    // before the true finder steps on.
    std::vector<Guess> guesses(pieces);
    for (std::size_t p = 1; p < pieces; ++p) {
        const std::size_t from = pieceStart(p);
        ExtremaFinder& f = guesses[p].finder;
        f = *this;
        f.count = count + static_cast<std::int32_t>(from);
        f.direction = 0;
        f.candidateIndex = f.count;
        f.candidateValue = 0.0;
        f.reference = values[from] == values[from] ? values[from] : 0.0;
        f.result = MaybeExtreme{};
    }
    std::vector<MaybeExtreme> firstFound;
    inRuns(pieces, pieces, [&](std::size_t, std::size_t first, std::size_t end) {
        for (std::size_t p = first; p < end; ++p) {
            const std::size_t from = pieceStart(p), to = pieceStart(p + 1);
            if (p == 0) {
                for (std::size_t k = from; k < to; ++k)
                    if (take(values[k]) && result.isExtreme)
                        firstFound.push_back(result);
                continue;
            }
            Guess& g = guesses[p];
            ExtremaFinder& f = g.finder;
            for (std::size_t k = from; k < to; ++k) {
                if (!f.take(values[k]))
                    continue;
                if (g.moves.size() < EXTREMA_MOVES_KEPT)
                    g.moves.push_back({k, f.direction});
                if (f.result.isExtreme)
                    g.found.emplace_back(k, f.result);
            }
        }
    });
    found.insert(found.end(), firstFound.begin(), firstFound.end());
    for (std::size_t p = 1; p < pieces; ++p) {
        const Guess& g = guesses[p];
        const std::size_t to = pieceStart(p + 1);
        std::size_t k = pieceStart(p);
        std::size_t m = 0;
        bool joined = false;
        for (; k < to && !joined; ++k) {
            if (!take(values[k]))
                continue;
            if (result.isExtreme)
                found.push_back(result);
            while (m < g.moves.size() && g.moves[m].sample < k)
                ++m;
            joined = m < g.moves.size() && g.moves[m].sample == k && g.moves[m].direction == direction;
        }
        if (!joined)
            continue;
        // From the joining sample on, the guess took the very steps the true
        // finder would: its later extremes and its final state are the true
        // ones (k is one past the joining sample here).
        bool laterFound = false;
        for (const auto& [at, r] : g.found)
            if (at >= k) {
                found.push_back(r);
                laterFound = true;
            }
        if (k < to) {
            if (laterFound)
                result = g.finder.result;
            else
                result.isExtreme = g.finder.result.isExtreme;
        }
        count = g.finder.count;
        candidateIndex = g.finder.candidateIndex;
        candidateValue = g.finder.candidateValue;
        reference = g.finder.reference;
        direction = g.finder.direction;
    }
}

// ---------------------------------------------------------------- catenary filters

namespace {

// Whole signals are taken block by block, so that every stage's values stay
// in the cache.
constexpr std::size_t SIGNAL_BLOCK = 4096;

// The outputs taken per block when each block needs margin samples on either
// side: at least as many as the margins, so that the margins never cost more
// than the block itself.
std::size_t blockFor(std::size_t margin)
{
    return std::max(SIGNAL_BLOCK, 2 * margin);
}

// Room for a block of outputs and its margins; never more than the n samples
// of the signal, which is all the margins can reach.
std::size_t roomFor(std::size_t block, std::size_t margins, std::size_t n)
{
    return std::min(block + margins, n);
}

// The first sample that a window reaching margin samples back from k needs.
std::size_t before(std::size_t k, std::size_t margin)
{
    return k > margin ? k - margin : 0;
}

// A signal is shared out among threads only where each gets at least this
// many blocks.
constexpr std::size_t BLOCKS_PER_THREAD = 4;

// The threads a whole-signal pass of so many blocks takes: at most the ones
// allowed (0: one per usable processor), at least 1.
std::size_t threadsFor(unsigned allowed, std::size_t blocks)
{
    const std::size_t most = allowed == 0 ? usableProcessors() : allowed;
    return std::max<std::size_t>(1, std::min(most, blocks / BLOCKS_PER_THREAD));
}

// A signed length below 1 would turn into a huge unsigned window.
std::uint32_t checkedMedianLength(std::int32_t medianWindowLength)
{
    RAILMEAS_REQUIRE(medianWindowLength >= 1);
    return static_cast<std::uint32_t>(medianWindowLength);
}

std::uint32_t checkedAverageLength(std::int32_t averageWindowLength)
{
    RAILMEAS_REQUIRE(averageWindowLength >= 1);
    return static_cast<std::uint32_t>(averageWindowLength);
}

} // namespace

CatenaryStaggerFilter::CatenaryStaggerFilter(double maximumDistance, double insensitivityRange,
                                             std::int32_t medianWindowLength,
                                             std::int32_t averageWindowLength)
    : rangeFilter(ValueRangeSpecs{-maximumDistance, maximumDistance}),
      medianFilter(checkedMedianLength(medianWindowLength)),
      extremaFinder(insensitivityRange),
      firstAverage(checkedAverageLength(averageWindowLength)),
      secondAverage(checkedAverageLength(averageWindowLength))
{
}

const std::vector<double>& CatenaryStaggerFilter::filterPoint(double x)
{
    output.clear();
    const double y = rangeFilter.filterPoint(x);
    if (medianFilter.yieldsEverySample()) {
        takeMedianValue(medianFilter.filterPointInWholeWindow(y));
        return output;
    }
    for (const double m : medianFilter.filterPoint(y))
        takeMedianValue(m);
    return output;
}

const std::vector<double>& CatenaryStaggerFilter::flush()
{
    output.clear();
    for (const double m : medianFilter.flush())
        takeMedianValue(m);
    smoothStretch(pending.size());
    return output;
}

void CatenaryStaggerFilter::takeMedianValue(double m)
{
    pending.push_back(m);
    const MaybeExtreme& r = extremaFinder.findExtreme(m);
    if (!r.isExtreme)
        return;
    // The extreme opens the next stretch; everything in front of it is done.
    assert(r.index >= consumed);
    const auto n = static_cast<std::size_t>(r.index - consumed);
    assert(n <= pending.size());
    m_TurningPoints.push_back({static_cast<std::size_t>(r.index), r.value, static_cast<ExtremeType>(r.type)});
    smoothStretch(n);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    consumed += static_cast<std::int32_t>(n);
}

void CatenaryStaggerFilter::smoothStretch(std::size_t n)
{
    // Each stretch is a stream of its own for the two averages (reset, a
    // value for every sample, flush); it is at hand whole, so both averages
    // take it in one go.
    firstAverage.reset();
    secondAverage.reset();
    if (firstAverageValues.size() < n)
        firstAverageValues.resize(std::max(n, 2 * firstAverageValues.size()));
    firstAverage.filterStream(pending.data(), n, firstAverageValues.data());
    const std::size_t start = output.size();
    output.resize(start + n);
    secondAverage.filterStream(firstAverageValues.data(), n, output.data() + start);
}

void CatenaryStaggerFilter::filterRangedSignal(
    const std::function<void(std::size_t, std::size_t, double*)>& rangedSamples, std::size_t n,
    std::vector<double>& out, unsigned threadsAllowed)
{
    // The same stretches and values as sample by sample, in three passes over
    // out's new room: the medians block by block, the cuts at every extreme
    // the finder reports over them, and each stretch smoothed in place. The
    // first and the last pass are shared out among threads in runs.
    const std::size_t start = out.size();
    resizePrefaulted(out, start + n, threadsAllowed);
    double* values = out.data() + start;

    const std::size_t medianHalf = medianFilter.windowLength() / 2;
    const std::size_t block = blockFor(medianHalf);
    const std::size_t blocks = (n + block - 1) / block;
    const std::size_t threads = threadsFor(threadsAllowed, blocks);
    std::vector<MedianFilter> medians(threads - 1, medianFilter);
    inRuns(threads, blocks, [&](std::size_t run, std::size_t firstBlock, std::size_t endBlock) {
        MedianFilter& median = run == 0 ? medianFilter : medians[run - 1];
        std::vector<double> ranged(roomFor(block, 2 * medianHalf, n));
        for (std::size_t from = firstBlock * block; from < std::min(n, endBlock * block); from += block) {
            const std::size_t to = std::min(n, from + block);
            const std::size_t rangedFrom = before(from, medianHalf);
            const std::size_t rangedTo = std::min(n, to + medianHalf);
            rangedSamples(rangedFrom, rangedTo, ranged.data());
            median.filterStreamPart(ranged.data(), rangedFrom, n, from, to, values + from);
        }
    });

    // Each stretch runs from one extreme (included) to the next.
    std::vector<std::size_t> cuts{0};
    std::vector<MaybeExtreme> extremes;
    extremaFinder.findExtremes(values, n, static_cast<unsigned>(threads), extremes);
    for (const MaybeExtreme& r : extremes) {
        cuts.push_back(static_cast<std::size_t>(r.index));
        m_TurningPoints.push_back({cuts.back(), r.value, static_cast<ExtremeType>(r.type)});
    }
    cuts.push_back(n);

    const std::size_t stretches = cuts.size() - 1;
    const std::size_t stretchThreads = std::min(threads, stretches);
    inRuns(stretchThreads, stretches, [&](std::size_t, std::size_t firstStretch, std::size_t endStretch) {
        // The averages only read their lengths, so every run shares them.
        std::vector<double> stretchMedians, firstMeans;
        for (std::size_t s = firstStretch; s < endStretch; ++s) {
            const std::size_t length = cuts[s + 1] - cuts[s];
            stretchMedians.assign(values + cuts[s], values + cuts[s + 1]);
            firstMeans.resize(length);
            firstAverage.filterStream(stretchMedians.data(), length, firstMeans.data());
            secondAverage.filterStream(firstMeans.data(), length, values + cuts[s]);
        }
    });
}

CatenaryOverHeadWireFilter::CatenaryOverHeadWireFilter(double minimumDistance,
                                                       double maximumDistance,
                                                       std::int32_t medianWindowLength,
                                                       std::int32_t averageWindowLength)
    : rangeFilter(ValueRangeSpecs{minimumDistance, maximumDistance}),
      medianFilter(checkedMedianLength(medianWindowLength)),
      firstAverage(checkedAverageLength(averageWindowLength)),
      secondAverage(checkedAverageLength(averageWindowLength))
{
}

void CatenaryOverHeadWireFilter::takeMedianValue(double m)
{
    for (const double a : firstAverage.filterPoint(m))
        for (const double b : secondAverage.filterPoint(a))
            output.push_back(b);
}

const std::vector<double>& CatenaryOverHeadWireFilter::filterPoint(double x)
{
    output.clear();
    const double y = rangeFilter.filterPoint(x);
    if (medianFilter.yieldsEverySample() && firstAverage.yieldsEverySample()
        && secondAverage.yieldsEverySample()) {
        // Past the start every stage yields one value per sample.
        const double m = medianFilter.filterPointInWholeWindow(y);
        const double a = firstAverage.filterPointInWholeWindow(m);
        output.push_back(secondAverage.filterPointInWholeWindow(a));
        return output;
    }
    for (const double m : medianFilter.filterPoint(y))
        takeMedianValue(m);
    return output;
}

void CatenaryOverHeadWireFilter::filterRangedSignal(
    const std::function<void(std::size_t, std::size_t, double*)>& rangedSamples, std::size_t n,
    double* out, unsigned threadsAllowed)
{
    // Block by block, each stage over the block and the margin the next
    // stage's windows reach into; the blocks stay in the cache, and each
    // value is computed from its whole window as over the whole stream. So
    // the blocks do not depend on each other, and long signals are cut into
    // parts, each with stages and buffers of its own.
    const std::size_t medianHalf = medianFilter.windowLength() / 2;
    const std::size_t averageHalf = firstAverage.windowLength() / 2;
    const std::size_t reach = medianHalf + 2 * averageHalf;
    const std::size_t block = blockFor(reach);
    const std::size_t parts = signalParts(threadsAllowed, n, reach);
    struct Stages
    {
        MedianFilter median;
        AverageFilter first;
        AverageFilter second;
        std::vector<double> ranged;
        std::vector<double> medians;
        std::vector<double> firstMeans;
    };
    // Part 0 takes the filter's own stages' copies too: they are all fresh.
    std::vector<Stages> stages(parts, Stages{medianFilter, firstAverage, secondAverage, {}, {}, {}});
    filterInParts(n, parts, block, [&](std::size_t part, std::size_t from, std::size_t to) {
        Stages& s = stages[part];
        if (s.ranged.empty()) {
            s.ranged.resize(roomFor(block, 2 * reach, n));
            s.medians.resize(roomFor(block, 4 * averageHalf, n));
            s.firstMeans.resize(roomFor(block, 2 * averageHalf, n));
        }
        const std::size_t firstFrom = before(from, averageHalf);
        const std::size_t firstTo = std::min(n, to + averageHalf);
        const std::size_t medianFrom = before(firstFrom, averageHalf);
        const std::size_t medianTo = std::min(n, firstTo + averageHalf);
        const std::size_t rangedFrom = before(medianFrom, medianHalf);
        const std::size_t rangedTo = std::min(n, medianTo + medianHalf);
        rangedSamples(rangedFrom, rangedTo, s.ranged.data());
        s.median.filterStreamPart(s.ranged.data(), rangedFrom, n, medianFrom, medianTo, s.medians.data());
        s.first.filterStreamPart(s.medians.data(), medianFrom, n, firstFrom, firstTo, s.firstMeans.data());
        s.second.filterStreamPart(s.firstMeans.data(), firstFrom, n, from, to, out + from);
    });
}

const std::vector<double>& CatenaryOverHeadWireFilter::flush()
{
    output.clear();
    for (const double m : medianFilter.flush())
        takeMedianValue(m);
    for (const double a : firstAverage.flush())
        for (const double b : secondAverage.filterPoint(a))
            output.push_back(b);
    for (const double b : secondAverage.flush())
        output.push_back(b);
    return output;
}

} // namespace railmeas
