#pragma once
// Findings along the track: where a filtered channel is beyond its limits
// (stagger, wire height too low or too high, too steep a height gradient),
// where it has no value (dropouts), and where two supports of the wire stand
// too far apart (spans).
//
// A finding is a maximal run of consecutive samples; runs beyond a limit are
// found on the filtered values themselves, in one pass, with exact
// comparisons, so that they can be checked against the filtered file written
// from the same doubles. A dropout is a run of samples that were not measured
// (the raw value missing or refused by the range check), whatever values the
// filters carried into it: no other finding starts, ends or peaks on such a
// sample, and none runs across a dropout. Positions along the track (km) come from an even sample spacing or
// from one position per sample (an odometer's channel); each sample stands
// for the track half-way to each neighbour, so that a run of N evenly spaced
// samples is N spacings long.
//
// Thread safety: a FindingsFinder is used by one thread at a time; the free
// functions work only on their arguments.

#include "catenaryfilter.h"
#include "parametercheck.h"
#include "valuetext.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace railmeas {

// ---------------------------------------------------------------- parameters

// The parameters of findings, each known to a caller by its name: the Python
// keyword is the name as it is, the tool's option the name with "--" in front
// and dashes for the underscores.
enum class FindingsParameter
{
    sample_spacing,
    start_km,
    decreasing_km,
    positions,
    stagger_limit,
    height_min,
    height_max,
    gradient_limit,
    gradient_base,
    dropout_length,
    span_limit,
};

// "sample_spacing", "start_km", ...
const char* findingsParameterName(FindingsParameter parameter);

// A rejected parameter: which one, and what is wrong with it ("must be a
// positive finite number of metres, not 0"). The problem may name other
// parameters (a height minimum not below the maximum); describe() writes every
// name the caller's way, what() the way findingsParameterName does. A
// ParameterError like every refusal of a parameter by the library, its
// library name the one of findingsParameterName.
class FindingsParameterError : public ParameterError
{
public:
    // Each "{}" in problem stands for the next of related.
    FindingsParameterError(FindingsParameter parameter, const std::string& problem,
                           std::vector<FindingsParameter> related = {});
    FindingsParameter parameter() const { return m_parameter; }

    // "NAME: problem", the names given by nameOf.
    std::string describe(const std::function<std::string(FindingsParameter)>& nameOf) const;

private:
    FindingsParameter m_parameter;
    std::string m_problem;
    std::vector<FindingsParameter> m_related;
};

// ---------------------------------------------------------------- positions

// Where each sample lies along the track, in km. Sample i (counting from 0,
// missing samples included) of an evenly spaced recording lies at
// startKm + i * spacing / 1000, or startKm - i * spacing / 1000 when the train
// ran against the kilometre direction; a recording with an odometer channel
// has one position per sample instead.
class TrackPositions
{
public:
    // No positions: findings have empty km columns.
    TrackPositions() = default;

    // Throws FindingsParameterError for a spacing that is not a finite
    // number of metres of at least MIN_SAMPLE_SPACING_M, or a start that is
    // not finite.
    static TrackPositions evenlySpaced(double spacingMetres, double startKm = 0.0, bool decreasing = false);

    // One position in km per sample. Throws FindingsParameterError (positions)
    // for a position that is not finite, or positions that neither never
    // decrease nor never increase (equal neighbours are fine: a standing train).
    static TrackPositions perSample(std::vector<double> km);

    // The positions a caller's parameters give: one per sample when km is
    // given, else an even spacing when given, else none. Throws
    // FindingsParameterError for km together with a spacing, a start or a
    // direction (one of them would be dropped), for a start or a direction
    // without a spacing, and as the two factories above.
    static TrackPositions fromParameters(std::optional<double> spacingMetres, std::optional<double> startKm,
                                         bool decreasing, std::optional<std::vector<double>> km);

    bool known() const { return m_kind != Kind::none; }
    bool isPerSample() const { return m_kind == Kind::perSample; }
    // The number of positions of a per-sample list; 0 otherwise.
    std::size_t size() const { return m_km.size(); }
    double spacingMetres() const { return m_spacing; }
    // The km of sample 0 and the direction of an even spacing (0 and false
    // otherwise).
    double startKm() const { return m_startKm; }
    bool decreasing() const { return m_decreasing; }

    // Position of sample i in km; NaN without positions. A per-sample list
    // requires i < size().
    double km(std::size_t i) const;

    // The metres between two samples: |km(j) - km(i)| * 1000.
    double metresBetween(std::size_t i, std::size_t j) const;

    // The metres from sample i to sample j as a span is measured: (j - i)
    // spacings with an even spacing (no rounding noise of the km), else
    // metresBetween.
    double spanMetres(std::size_t i, std::size_t j) const;

    // The track samples first..last stand for: (last - first + 1) spacings
    // with an even spacing; with one position per sample, from half-way to
    // the neighbour before first to half-way to the one after last (at the
    // recording's ends, half the one neighbour's spacing beyond the sample).
    // A per-sample list requires last < size(); 0 for a list of one.
    double extentMetres(std::size_t first, std::size_t last) const;

    // Throws FindingsParameterError (sample_spacing or start_km) when the km
    // of an evenly spaced recording of `samples` samples are not finite or
    // cannot tell neighbouring samples apart at the millimetre (a start so
    // far out that a millimetre is below the km's resolution).
    void checkReach(std::size_t samples) const;

private:
    enum class Kind { none, evenlySpaced, perSample };
    Kind m_kind = Kind::none;
    double m_spacing = 0.0;
    double m_startKm = 0.0;
    bool m_decreasing = false;
    std::vector<double> m_km;
};

// ---------------------------------------------------------------- limits

// How long a run of samples not measured must be before it is a dropout,
// when a caller gives positions but no length of its own.
constexpr double DEFAULT_DROPOUT_LENGTH_M = 5.0;

// The finest even spacing: km are written to the millimetre, and finer
// samples could not be told apart there.
constexpr double MIN_SAMPLE_SPACING_M = 0.001;

// The limits findings are looked for against; none is on unless given. The
// value limits are in the channel's unit, the gradient limit in the channel's
// unit per metre, lengths in metres.
struct FindingLimits
{
    std::optional<double> staggerLimit;  // finding `stagger` where |v| > limit
    std::optional<double> heightMin;     // finding `height_low` where v < min
    std::optional<double> heightMax;     // finding `height_high` where v > max
    std::optional<double> gradientLimit; // finding `gradient` (needs gradientBase)
    std::optional<double> gradientBase;  // metres between the two samples compared
    std::optional<double> dropoutLength; // finding `dropout`: not measured over at least this length
    std::optional<double> spanLimit;     // finding `span`: neighbouring supports farther apart, all seen
};

// The defaults of limits not given: dropouts of DEFAULT_DROPOUT_LENGTH_M
// when there are positions.
void applyFindingDefaults(FindingLimits& limits, const TrackPositions& positions);

// Throws FindingsParameterError for a limit that is negative, NaN or infinite,
// a height minimum not below the maximum, a gradient limit without its base
// or the other way round, a base of 0 or shorter than half the sample spacing, or a
// length limit (gradient base, dropout length, span limit) without positions.
void checkFindingLimits(const FindingLimits& limits, const TrackPositions& positions);

// ---------------------------------------------------------------- results

enum class FindingKind
{
    stagger,
    height_low,
    height_high,
    gradient,
    dropout,
    span,
    // Along a line plan only (lineplan.h): a matched support off its design
    // by more than the tolerance, and a plan support without a turning point.
    stagger_design,
    height_design,
    support_missing,
};

// "stagger", "height_low", "height_high", "gradient", "dropout", "span",
// "stagger_design", "height_design", "support_missing".
const char* findingKindName(FindingKind kind);

// One row of the findings table. The km columns and lengthM are NaN without
// positions, peak and peakKm NaN for a dropout.
//  - a value run (stagger, height_low, height_high): measured samples with a
//    filtered value beyond the limit; with positions it goes on over a
//    stretch not measured that is shorter than the dropout length (its
//    first, last and peak samples are measured ones), and a dropout ends it;
//    without positions every sample not measured ends it;
//  - a gradient: the pairs (i, j) of measured samples one gradient base
//    apart whose change divided by their own distance exceeds the limit; the
//    finding runs from the first sample of its first pair to the second
//    sample of its last, its peak at the first sample of the steepest pair;
//  - a dropout: samples not measured, over at least the dropout length;
//  - a span: two neighbouring supports farther apart than the limit, with
//    no dropout between them.
struct Finding
{
    FindingKind kind = FindingKind::stagger;
    std::size_t firstSample = 0;
    std::size_t lastSample = 0;
    double startKm = 0.0;  // km of firstSample
    double endKm = 0.0;    // km of lastSample
    double lengthM = 0.0;  // extentMetres(firstSample, lastSample); a span's support to support
    double peak = 0.0;     // the value farthest beyond the limit (the first on ties); a gradient in unit per metre
    double peakKm = 0.0;   // km of the peak's sample
    double limit = 0.0;
    std::string unit;      // of peak and limit: the channel's, its per metre, or "m"
};

// A turning point of the stagger: a support of the contact wire, where a
// registration arm holds the wire, unless it lies in or next to a dropout,
// where the filters' values ran out rather than the wire turned.
struct Support
{
    std::size_t sample = 0;
    double km = 0.0;
    double stagger = 0.0;
    std::string side;          // "left" (negative stagger), "right" (positive), "centre" (zero)
    double spanM = 0.0;        // metres from the previous turning point; NaN for the first
    double unmeasuredM = 0.0;  // the track of the samples after the previous one up to this one not measured; NaN for the first
    bool atDropoutEdge = false; // in a dropout or next to one: no support seen
};

// The samples the recording measured: 1 where the raw sample is present and
// within the range check's bounds, 0 where it is missing or refused.
std::vector<std::uint8_t> measuredSamples(std::span<const float> raw, const ValueRangeSpecs& range);
std::vector<std::uint8_t> measuredSamples(std::span<const double> raw, const ValueRangeSpecs& range);

// More than this share of a channel's samples refused by the range check
// says that the recording was read wrongly (a header of another size, a
// channel of another kind, another unit) rather than measured badly.
constexpr double MOSTLY_OUT_OF_RANGE_SHARE = 0.25;
bool mostlyOutOfRange(std::size_t refused, std::size_t samples);

// Findings in order of their first sample (findings of one first sample in
// the order of FindingKind), and the supports in sample order.
struct Findings
{
    std::vector<Finding> rows;
    std::vector<Support> supports;
};

// ---------------------------------------------------------------- finding runs

// The streaming form: feed the filtered channel block by block, then finish.
// The result is the same whatever the blocks.
class FindingsFinder
{
public:
    // Checks the limits against the positions (checkFindingLimits). unit is
    // the channel's, written beside the value limits' peaks.
    FindingsFinder(const FindingLimits& limits, TrackPositions positions, std::string unit = "mm");
    ~FindingsFinder();
    FindingsFinder(FindingsFinder&&) noexcept;
    FindingsFinder& operator=(FindingsFinder&&) noexcept;

    // The next samples of the filtered channel (NaN: no value), and which
    // of them were measured (measuredSamples); an empty measured takes the
    // samples with a filtered value for the measured ones. Throws
    // FindingsParameterError (positions) when per-sample positions run out.
    void feed(std::span<const double> filtered, std::span<const std::uint8_t> measured = {});

    // The findings of everything fed. turningPoints (of a stagger recording,
    // in sample order) become the supports when there are positions, and spans
    // longer than the span limit findings. Throws FindingsParameterError
    // (positions) when per-sample positions are not as many as the samples.
    // The finder is empty afterwards.
    Findings finish(std::span<const TurningPoint> turningPoints = {});

    std::size_t samplesFed() const;

    // The finder's state, defined and used inside the library only.
    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The whole-array form: the same rows as feeding filtered (and measured) in
// one block; a long channel (a million samples and more) is shared out among
// up to four threads, which changes nothing but the time taken.
Findings findFindings(std::span<const double> filtered, const FindingLimits& limits,
                      const TrackPositions& positions, const std::string& unit = "mm",
                      std::span<const TurningPoint> turningPoints = {},
                      std::span<const std::uint8_t> measured = {});

// ---------------------------------------------------------------- numbers for people

// The numbers of the findings and supports as people read them, and as the
// files write them (each the shortest text of the rounded double, so that a
// reader of the file gets these very doubles):
double kmRounded(double km);              // to the millimetre: at most 6 decimals
double metresRounded(double metres);      // to the millimetre
double sampleValueRounded(double value);  // as a recorded float32 sample reads: -309.44067
double computedRounded(double value, ValueDigits digits = {}); // significant digits; exact: as it is
// The text of such a rounded number; NaN gives an empty text.
std::string numberForPeople(double rounded);

// ---------------------------------------------------------------- file rows

// The header row of the findings file and of the supports file.
extern const char* const FINDINGS_HEADER; // "kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit"
extern const char* const SUPPORTS_HEADER; // "km,stagger,side,span_m,unmeasured_m,turning_point"

// A finding with its numbers rounded for people: km, lengths and spans to
// the millimetre, a value peak as its sample reads, a gradient peak in
// digits, the limit as given.
Finding findingForPeople(const Finding& finding, ValueDigits digits = {});
Support supportForPeople(const Support& support);
// "support" or "dropout_edge": the supports file's turning_point column.
const char* turningPointName(const Support& support);

// One row without its line end, the numbers rounded as above, NaN as an
// empty field.
std::string findingRow(const Finding& finding, ValueDigits digits = {});
std::string supportRow(const Support& support);
// The same rows appended to out.
void appendFindingRow(std::string& out, const Finding& finding, ValueDigits digits = {});
void appendSupportRow(std::string& out, const Support& support);

} // namespace railmeas
