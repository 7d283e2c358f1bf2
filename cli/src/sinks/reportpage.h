#pragma once
// The night's report: one self-contained HTML page (inline style, script and
// data; nothing fetched) with an overview of every recording, a findings
// table over all of them and a zoomable chart per recording.
//
// A recording of ten million samples cannot go into a page whole. Each one is
// first boiled down (`summariseRecording`) to min/max envelopes at a few
// resolutions and to every sample of the stretches around its findings, so
// that the tool can drop a recording's samples before it reads the next one;
// the page is written once all recordings are summarised.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace railmeas {

// One run along a recording, as the findings files list them.
struct ReportFinding
{
    std::string kind; // stagger, height_low, height_high, gradient, dropout, span
    std::size_t firstSample = 0;
    std::size_t lastSample = 0;
    std::optional<double> startKm;
    std::optional<double> endKm;
    std::optional<double> lengthM;
    std::optional<double> peak; // none for dropouts
    std::optional<double> peakKm;
    std::optional<double> limit;
    std::string unit; // of peak and limit
    std::string row;  // the finding as its findings file holds it (without the line end)
    // stagger_design, height_design: the design value the peak departs from
    // (the limit is the tolerance).
    std::optional<double> design;
};

// How far a finding's peak lies beyond its limit, in the unit of the limit
// (positive beyond it); none without a peak or a limit.
std::optional<double> beyondLimit(const ReportFinding& finding);
// The same as a share of the limit (0.1: ten per cent beyond), so that kinds
// compare; none also for a limit of 0.
std::optional<double> shareBeyondLimit(const ReportFinding& finding);

// Where the registration arm holds the wire (a stagger turning point).
struct ReportSupport
{
    std::size_t sample = 0;
    std::optional<double> km;
    double value = 0;
    // Along a line plan: the support's name and its design value (the
    // recording's kind: stagger or height), where the plan gives one.
    std::string name;
    std::optional<double> design;
    // With an earlier night (report --earlier): its value at this support.
    std::optional<double> earlier;
};

// A limit or parameter as the page lists it; a limit with `lines` is also
// drawn at those values in the chart, labelled `label`.
struct ReportSetting
{
    std::string name;  // what it is: "stagger limit", "median window"
    std::string value; // with its unit: "400 mm", "11 samples"
    std::vector<double> lines;
    std::string label; // "stagger limit ±400 mm"
    std::string group; // where it applies: "stagger recordings", "every recording"
};

// Where each sample lies along the track: nothing (the axis counts samples),
// evenly spaced from a start, or one km per sample.
struct ReportPositions
{
    enum class Kind
    {
        none,
        spaced,
        perSample,
    };
    Kind kind = Kind::none;
    double startKm = 0;
    double stepKm = 0; // signed: negative when the km decrease along the recording
    std::span<const double> km; // perSample: one per sample
};

// What the report needs of one recording; the spans must outlive the call to
// summariseRecording only.
struct ReportRecordingInput
{
    std::string name;
    std::string kind; // stagger or height
    std::string unit; // mm unless given
    std::span<const double> raw;      // the recording's samples, or
    std::span<const float> rawFloats; // those of a signal file, taken as they are
    std::span<const double> filtered; // NaN where no filtered value
    ReportPositions positions;
    std::vector<ReportFinding> findings;
    std::vector<ReportSupport> supports;
    std::vector<ReportSetting> limits;
    std::string lineSummary; // along a line plan, as ReportRecording's
    // For the worst value of a height recording: the band of the height
    // limits, where given.
    std::optional<double> lowLimit;
    std::optional<double> highLimit;
};

// A float32 series as the page carries it.
using ReportFloats = std::vector<float>;

// Min/max of consecutive buckets of `bucketSize` samples (the last one may be
// shorter); NaN for a bucket with no value.
struct ReportLevel
{
    std::size_t bucketSize = 0;
    ReportFloats rawMin, rawMax, filteredMin, filteredMax;
};

// Every sample of [first, first + raw.size()).
struct ReportDetail
{
    std::size_t first = 0;
    ReportFloats raw, filtered;
    ReportFloats offsetM; // per-sample positions: metres from detailBaseKm
    double baseKm = 0;
};

// A recording boiled down for the page.
struct ReportRecording
{
    std::string name, kind, unit;
    std::size_t samples = 0;
    std::size_t missing = 0; // samples without a filtered value
    std::optional<double> worst, worstKm;
    std::size_t worstSample = 0;
    ReportPositions::Kind positionsKind = ReportPositions::Kind::none;
    double startKm = 0, stepKm = 0, endKm = 0;
    // perSample: the km of the first sample of each finest-level bucket, as
    // metres from startKm, and of the last sample (for the bucket ends).
    ReportFloats bucketOffsetM;
    std::vector<ReportLevel> levels; // finest first
    std::vector<ReportDetail> details;
    std::size_t findingsWithoutDetail = 0; // beyond the page's budget of samples
    std::vector<ReportFinding> findings;
    std::vector<ReportSupport> supports;
    std::vector<ReportSetting> limits;
    // Along a line plan: its supports per status and the largest km
    // correction, as the overview says them ("295 matched, ..."); empty
    // without a plan.
    std::string lineSummary;
};

// How much of a recording the page carries; the defaults keep a recording
// of any length under 0.6 MB of page beside its findings' rows: envelopes of
// at most 8192 buckets (16 bytes each, 4/3 of that in base64, 1/7 more for
// the coarser levels: 0.2 MB) and 32000 samples (8 bytes each: 0.34 MB).
struct ReportBudget
{
    std::size_t finestBuckets = 8192;   // at most, in the finest envelope
    std::size_t coarsestBuckets = 1024; // at least, in the coarsest envelope
    std::size_t detailSamples = 32000;  // every sample near findings, per recording
    std::size_t wholeSamples = 32000;   // a recording this short is carried whole
    double marginM = 300;               // around a finding, with positions
    std::size_t marginSamples = 2000;   // around a finding, without
};

ReportRecording summariseRecording(const ReportRecordingInput& input, const ReportBudget& budget = {});

// One side of a power-rail scan, in mm of the scan's frame.
struct ReportWear
{
    std::string name; // the scan
    std::string side; // left or right
    std::string message; // why the side has no result, when it has none
    std::optional<double> maximumMm;
    std::optional<double> atYMm, atZMm; // where the maximum lies
    std::vector<std::pair<double, double>> pointsMm; // (y, z) of the side, for the picture
    std::optional<double> faceBottomYMm, faceTopYMm, faceBottomZMm, faceTopZMm;
};

// What changed since an earlier night's results: rows of text as the
// compare command's files hold them, each table with its header.
struct ReportSinceEarlier
{
    std::string earlierFolder; // as given
    std::vector<std::string> findingsHeader;            // recording, change, run, kind, ...
    std::vector<std::vector<std::string>> findings;     // new and gone first, then changed, then still
    std::vector<std::string> changesHeader;             // recording, support, km, ...
    std::vector<std::vector<std::string>> changes;      // the largest changes first
    std::size_t supportsCompared = 0;                   // rows of the recordings' changes files
    std::vector<std::pair<std::string, std::string>> notCompared; // recording, why
    // The change limits given, as people read them ("stagger 30 mm"); none: no change is a finding.
    std::vector<std::string> changeLimits;
    // Recording NAME -> support -> the earlier night's stagger there, for the charts.
    std::map<std::string, std::map<std::string, double>> earlierValues;
};

struct ReportPage
{
    std::string title;
    std::string findingsHeader; // the findings file's header: the columns of each finding's row
    std::string findingsFile;   // the night's findings file beside the page, as the page names it
    std::string toolVersion;
    std::string made; // UTC, ISO 8601
    std::vector<ReportSetting> parameters;
    std::vector<ReportRecording> recordings;
    std::vector<ReportWear> wear;
    std::optional<double> wearLimitMm;
    // With an earlier night's results: the section "since the earlier night".
    std::optional<ReportSinceEarlier> sinceEarlier;
    // Inputs that could not be processed, with why: the page says they are missing.
    std::vector<std::pair<std::string, std::string>> failed;
};

void writeReportPage(std::ostream& out, const ReportPage& page);

// The same page as `railmeas view` serves it: its script and style loaded
// from the server (/page.js, /page.css), no data in it (the script asks the
// server's data interface), the charts made by the script; the findings
// filter offers `kinds` and every recording of page.recordings (their names
// and kinds only).
void writeServedReportPage(std::ostream& out, const ReportPage& page, const std::vector<std::string>& kinds);

// The page's script and style, kept in files of their own beside this one
// and compiled in.
extern const char* const reportScript;
extern const char* const reportStyle;

} // namespace railmeas
