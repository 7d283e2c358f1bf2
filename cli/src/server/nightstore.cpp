/*
 * Filters a night's recordings on worker threads and answers JSON queries about them while that
 * work goes on. The constructor opens each input and then starts the workers; each takes the next
 * recording, sums up its raw samples in an envelope, reads the filtered channel and findings from
 * a cache entry or computes and writes them, and publishes the outcome under the recording's own
 * mutex. A query checks its parameters, copies the published pointers and builds its reply from
 * them, so a recording's state cannot change halfway through its part of the reply. A recording
 * that fails stays in the list with its error text.
 */
#include "nightstore.h"

#include "channelinput.h"
#include "channelreason.h"
#include "channelsetup.h"
#include "channelresult.h"
#include "clierrors.h"
#include "filebatch.h"
#include "filerecord.h"
#include "envelope.h"
#include "mappedfile.h"
#include "signalfiles.h"
#include "valuetext.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

// What filtering gave one recording; published whole, then only read.
struct Prepared
{
    // The values of a fresh filtering. mapCachedValues empties it once the same values are mapped
    // from the entry just written, so it can be empty while filtered is not.
    std::vector<float> filteredInMemory;
    MappedFile cacheMap;
    // Points into filteredInMemory or cacheMap, whichever holds the values, so it must be set anew
    // whenever they move from one to the other.
    std::span<const float> filtered;
    // Can be null when error is set, so a reader looks at error first. It views filtered and must
    // be built after filtered has its final place.
    std::unique_ptr<Envelope> envelope;
    // False when no findings were asked for, which recordingsJson shows as null and not as 0
    // findings.
    bool findingsOn = false;
    Findings table;
    // Along a line plan: the plan and the run matched to it (its km then
    // the plan's where the run was placed on it).
    std::shared_ptr<const LinePlan> linePlan;
    std::optional<LineFindings> line;
    // A height recording along a plan: its stagger partner's turning
    // points, which the line's rows index (a stagger recording's rows index
    // its own, table.supports).
    std::vector<Support> partnerSupports;
    std::string error; // why the recording has no filtered channel

    // Having line findings is not enough: a run can be compared with the plan and still not be
    // placed on it, and its km then stay the recorded ones.
    bool placed() const { return line && line->placed; }
};

// A sample's km as served: the plan's where the run was placed on a line plan.
double servedKm(const TrackPositions& positions, const Prepared* p, std::size_t sample)
{
    // p is null until the recording is prepared, so one sample can be served with its recorded km
    // first and with the plan's km later.
    const double km = positions.km(sample);
    return p && p->placed() ? p->line->match.correction.planKm(km) : km;
}

} // namespace

// One input and what is known of it. The constructor fills the fields above the mutex before a
// worker starts and they are only read afterwards, so they need no lock; the two pointers below
// the mutex are filled in later by prepare.
struct NightStore::Recording
{
    std::size_t id = 0;
    std::string path;
    ChannelKind kind = ChannelKind::stagger;
    std::string openError; // why it cannot be read at all
    MappedFile map;         // a signal file
    ChannelInput text;      // a text file, read once
    SeriesView raw = std::span<const float>();
    std::size_t samples = 0;
    FindingsSetup findings; // its own, or the night's of its kind
    std::shared_ptr<const TrackPositions> positions;

    // Guards the two pointers only. What they point to is complete before it is published and
    // const from then on, so it is read without the lock.
    mutable std::mutex mutex;
    std::shared_ptr<const Envelope> rawEnvelope;
    std::shared_ptr<const Prepared> prepared;

    std::shared_ptr<const Envelope> rawEnvelopeNow() const
    {
        // The lock is held just for copying the pointer. The caller's copy keeps the object alive
        // for as long as the reply is being built.
        std::lock_guard lock(mutex);
        return rawEnvelope;
    }
    std::shared_ptr<const Prepared> preparedNow() const
    {
        std::lock_guard lock(mutex);
        return prepared;
    }
};

namespace {

// ------------------------------------------------------------------ numbers

void appendShortest(std::string& out, double v)
{
    if (!std::isfinite(v)) {
        out += "null"; // JSON has no NaN or infinity
        return;
    }
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    out.append(text, formatShortestValue(text, v));
}

void appendShortest(std::string& out, float v)
{
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    out.append(text, formatShortestValue(text, v));
}

void appendCount(std::string& out, std::size_t v)
{
    // The largest 64-bit count has 20 digits, so 24 characters are enough and to_chars cannot run
    // out of room.
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

void appendString(std::string& out, const std::string& text)
{
    // dump adds the quotes and the escapes. A path need not be valid UTF-8, and without the
    // replace handler dump would throw on such bytes; here they become the replacement character.
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A value of the raw series in its own type's shortest text.
void appendSeriesValue(std::string& out, const SeriesView& series, double v)
{
    // Envelopes and scans hand back doubles whatever the series holds. A float widened to double
    // narrows back to the same float, so the cast loses nothing.
    if (std::holds_alternative<std::span<const float>>(series))
        appendShortest(out, static_cast<float>(v));
    else
        appendShortest(out, v);
}

// --------------------------------------------------------------- parameters

const std::string* parameter(const QueryParameters& query, const std::string& name)
{
    // The result points into the query and is valid only as long as the query is; null means the
    // name is not given. The loop runs on after a hit so that a second one is noticed.
    const std::string* found = nullptr;
    for (const auto& [key, value] : query)
        if (key == name) {
            if (found)
                throw RequestError(400, name + " is given twice");
            found = &value;
        }
    return found;
}

// A whole number from 0; `what` says what it counts.
std::optional<std::size_t> countParameter(const QueryParameters& query, const std::string& name,
                                          const std::string& what)
{
    const std::string* text = parameter(query, name);
    if (!text)
        return std::nullopt;
    std::size_t value = 0;
    const char* end = text->data() + text->size();
    // At most 18 digits always fit 64 bits, so a longer number is refused here and cannot overflow
    // in the conversion. Signs, blanks and an empty text are refused too, as they are not digits.
    const bool digits = !text->empty() && text->size() <= 18 &&
                        std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::from_chars(text->data(), end, value).ptr != end)
        throw RequestError(400, name + " must be a whole number of " + what + " from 0; '" + *text + "' is given");
    return value;
}

// [first, last] of a query, within a recording of n samples.
std::pair<std::size_t, std::size_t> windowOf(const QueryParameters& query, std::size_t n)
{
    const auto first = countParameter(query, "first", "samples");
    const auto last = countParameter(query, "last", "samples");
    // Must come before n - 1 below, which would wrap round to a huge number for n = 0. Both ends
    // belong to the window: with n = 1000 and only first=900 given, it is 900 to 999.
    if (n == 0)
        throw RequestError(400, "the recording has no samples");
    const std::size_t a = first.value_or(0);
    const std::size_t b = last.value_or(n - 1);
    if (b >= n)
        throw RequestError(400, "last must be below the recording's " + std::to_string(n) + " samples; " +
                                    std::to_string(b) + " is given");
    if (a > b)
        throw RequestError(400, "first (" + std::to_string(a) + ") must not lie after last (" + std::to_string(b) +
                                    ")");
    return {a, b};
}

// A finite number, such as a km.
std::optional<double> numberParameter(const QueryParameters& query, const std::string& name, const std::string& what)
{
    const std::string* text = parameter(query, name);
    if (!text)
        return std::nullopt;
    double value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    // from_chars stops at the first character it cannot use, so stop must be the end or a text
    // such as 12.5km would pass as 12.5. It also accepts inf and nan, which the last test turns
    // away.
    if (text->empty() || error != std::errc() || stop != end || !std::isfinite(value))
        throw RequestError(400, name + " must be a number of " + what + "; '" + *text + "' is given");
    return value;
}

std::pair<std::size_t, std::size_t> pageOf(const QueryParameters& query)
{
    const std::size_t offset = countParameter(query, "offset", "rows").value_or(0);
    const std::size_t limit = countParameter(query, "limit", "rows").value_or(500);
    // A limit of 0 is refused, not taken as no limit. An offset beyond the last row is allowed and
    // gives an empty page with the true total.
    if (limit == 0 || limit > MAX_PAGE)
        throw RequestError(400, "limit must be 1 to " + std::to_string(MAX_PAGE) + "; " + std::to_string(limit) +
                                    " is given");
    return {offset, limit};
}

// ---------------------------------------------------------------- the cache

// 03: a recording mostly out of range fails unless allowed; an entry made
// before that check is made again. 04: along a line plan the line's
// findings are kept too.
constexpr char CACHE_MAGIC[8] = {'R', 'M', 'V', 'I', 'E', 'W', '0', '4'};
// Three fields of 8 bytes. The floats follow at once: 24 is a multiple of 4 and a mapping starts
// on a page boundary, so they can be read in place as aligned floats. A new header size must keep
// that.
constexpr std::size_t CACHE_HEADER = 24; // magic, samples, JSON bytes

std::string optionalText(const std::optional<double>& v)
{
    // The dash keeps a limit that is not set apart from a limit of 0, which would otherwise give
    // the same key.
    return v ? valueText(*v) : "-";
}

// A file as the cache knows it: its absolute path, size and modification
// time ("none" for one that is not there).
std::string fileIdentity(const std::string& path)
{
    std::error_code error;
    // Made absolute and normal, so that ./night/a and night/a, given from the same folder, share
    // an entry. Symbolic links are not resolved by this.
    const std::string absolute = fs::absolute(path, error).lexically_normal().string();
    const auto size = fs::file_size(path, error);
    if (error)
        return absolute + "\nnone";
    // With the size this notices a changed recording without reading it: a rewritten file gets
    // another time, hence another key and another entry.
    const auto modified = fs::last_write_time(path, error).time_since_epoch().count();
    return absolute + "\n" + std::to_string(size) + " " + std::to_string(modified);
}

std::string parametersText(ChannelKind kind, const ChannelParameters& p)
{
    // The order and the blanks are part of the key. Changing them makes the entries already in the
    // cache folder unused, though not wrong.
    return channelName(kind) + " " + valueText(p.minimumDistance) + " " + valueText(p.maximumDistance) + " " +
           valueText(p.insensitivityRange) + " " + std::to_string(p.medianWindowLength) + " " +
           std::to_string(p.averageWindowLength);
}

ChannelKind otherKind(ChannelKind kind)
{
    return kind == ChannelKind::stagger ? ChannelKind::height : ChannelKind::stagger;
}

const ChannelParameters& parametersOf(const NightSettings& settings, ChannelKind kind)
{
    return kind == ChannelKind::stagger ? settings.stagger : settings.height;
}

// Everything the filtered channel and the findings of a recording depend
// on: a cache entry made under any other is not used. Along a line plan
// that is the plan (its fingerprint), the line's options, and the partner
// recording read with its filter parameters.
std::string cacheKeyText(const NightSettings& settings, const NightStore::Recording& r)
{
    const FindingsSetup& f = r.findings;
    const FindingLimits& l = f.limits;
    // Whatever changes the stored values or findings must appear in this text, or an entry made
    // under other settings would be served as if it fitted. A new option that touches the result
    // belongs here as well as in its own code.
    std::string key = "railmeas " + settings.version + "\n" + fileIdentity(r.path) + "\n" +
                      parametersText(r.kind, parametersOf(settings, r.kind)) + "\n" + settings.unit +
                      (settings.allowOutOfRange ? " out of range allowed" : "") + "\n";
    key += optionalText(l.staggerLimit) + " " + optionalText(l.heightMin) + " " + optionalText(l.heightMax) + " " +
           optionalText(l.gradientLimit) + " " + optionalText(l.gradientBase) + " " +
           optionalText(l.dropoutLength) + " " + optionalText(l.spanLimit) + "\n";
    // The positions enter by the km of samples 0 and 1, written in shortest form: a recording with
    // another start or another spacing between these two gets another key.
    if (f.hasPositions()) {
        char a[MAX_SHORTEST_VALUE_TEXT_LENGTH], b[MAX_SHORTEST_VALUE_TEXT_LENGTH];
        key += std::string(a, formatShortestValue(a, f.positions->km(0))) + " " +
               std::string(b, formatShortestValue(b, f.positions->km(1))) + "\n";
    }
    // The plan goes in by its fingerprint and not by its path, and only when there is one, so keys
    // made without a plan do not depend on the line's options.
    if (f.linePlan) {
        const LineFindingOptions& o = f.line;
        key += "line plan " + f.linePlan->fingerprint() + " " + valueText(o.match.matchDistanceM) + " " +
               optionalText(o.designStaggerTolerance) + " " + optionalText(o.designHeightTolerance) +
               (o.missingSupports ? " missing" : "") + "\n";
        // The line's findings also come from the partner recording, so a changed, added or removed
        // partner file, or other filter settings for its kind, must lead to another entry.
        const std::string partner = linePartnerOf(r.kind, r.path, f);
        key += "partner " + (partner.empty() ? std::string("none") : fileIdentity(partner)) + "\n" +
               parametersText(otherKind(r.kind), parametersOf(settings, otherKind(r.kind))) + "\n";
    }
    return key;
}

std::string cacheFileName(const std::string& keyText)
{
    // The hash only names the file. Two keys with the same hash would share a name, which is why
    // the whole key is stored in the entry and compared by readCache.
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (const char c : keyText) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char text[17];
    // From the highest four bits to the lowest: i = 0 shifts by 60 and i = 15 by 0, so the name
    // has 16 digits with leading zeros kept.
    for (int i = 0; i < 16; ++i)
        text[i] = "0123456789abcdef"[(h >> (60 - 4 * i)) & 15];
    text[16] = 0;
    return std::string(text) + ".view";
}

double numberOrNan(const nlohmann::json& v)
{
    // The JSON library writes NaN and infinity as null, so a missing number in an entry comes back
    // here as NaN and not as an error.
    return v.is_number() ? v.get<double>() : std::nan("");
}

// kindNamed searches this list for cache entries and for the kind parameter. A kind left out of it
// would make each entry holding such a finding unreadable and could not be asked for.
constexpr FindingKind EVERY_FINDING_KIND[] = {
    FindingKind::stagger, FindingKind::height_low,     FindingKind::height_high,   FindingKind::gradient,
    FindingKind::dropout, FindingKind::span,           FindingKind::stagger_design, FindingKind::height_design,
    FindingKind::support_missing};

std::optional<FindingKind> kindNamed(const std::string& name)
{
    for (FindingKind k : EVERY_FINDING_KIND)
        if (name == findingKindName(k))
            return k;
    return std::nullopt;
}

std::string cacheJson(const std::string& key, const Prepared& p)
{
    // Rows are written as plain arrays without names, so readCache, supportsOf, supportRowOf and
    // lineOf must read the same positions. When a position changes its meaning, CACHE_MAGIC has to
    // change too, or old entries would be read wrongly.
    nlohmann::json j;
    j["key"] = key;
    j["error"] = p.error;
    j["findings_on"] = p.findingsOn;
    auto& rows = j["rows"] = nlohmann::json::array();
    for (const Finding& f : p.table.rows)
        rows.push_back({findingKindName(f.kind), f.firstSample, f.lastSample, f.startKm, f.endKm, f.lengthM, f.peak,
                        f.peakKm, f.limit, f.unit});
    const auto supportsJson = [](const std::vector<Support>& list) {
        auto out = nlohmann::json::array();
        for (const Support& s : list)
            out.push_back({s.sample, s.km, s.stagger, s.side, s.spanM, s.unmeasuredM, s.atDropoutEdge});
        return out;
    };
    j["supports"] = supportsJson(p.table.supports);
    // The line part is left out when there are no line findings, and readCache tells the two cases
    // apart by whether the name is there.
    if (p.line) {
        // The line's findings as they were found: a second start serves
        // them without matching again.
        const LineFindings& line = *p.line;
        const SupportMatch& m = line.match;
        auto& l = j["line"];
        l["placed"] = line.placed;
        auto& rows = l["rows"] = nlohmann::json::array();
        for (const SupportRow& row : m.rows)
            rows.push_back({static_cast<int>(row.status), row.plan, row.measured, row.recordedKm, row.km});
        l["counts"] = {m.matched, m.unseen, m.missing, m.extra};
        l["belongs"] = m.belongs;
        l["largest_correction_m"] = m.largestCorrectionM;
        l["correction"] = {m.correction.runKnots(), m.correction.planKnots()};
        auto& supports = l["supports"] = nlohmann::json::array();
        // The first five places are those of a match row, in the same order, so supportRowOf reads
        // both lists; the support's own values start at place 5.
        for (const LineSupport& s : line.supports)
            supports.push_back({static_cast<int>(s.row.status), s.row.plan, s.row.measured, s.row.recordedKm,
                                s.row.km, s.sample, s.spanM, s.stagger, s.designStagger, s.staggerDeviation,
                                s.height, s.designHeight, s.heightDeviation});
        // One plan index for each finding, in the order of rows, with NO_INDEX where no support
        // lies on that side.
        l["before"] = line.supportBefore;
        l["after"] = line.supportAfter;
        l["partner_supports"] = supportsJson(p.partnerSupports);
    }
    return j.dump();
}

SupportRow supportRowOf(const nlohmann::json& r)
{
    SupportRow row;
    const int status = r.at(0).get<int>();
    // Checked before the cast, because a number without a status would otherwise travel on as an
    // enum value nobody handles. extra is taken as the highest status, so one added after it needs
    // this bound moved.
    if (status < 0 || status > static_cast<int>(SupportStatus::extra))
        throw std::invalid_argument("no support status");
    row.status = static_cast<SupportStatus>(status);
    row.plan = r.at(1).get<std::size_t>();
    row.measured = r.at(2).get<std::size_t>();
    row.recordedKm = numberOrNan(r.at(3));
    row.km = numberOrNan(r.at(4));
    return row;
}

std::vector<Support> supportsOf(const nlohmann::json& list)
{
    // Reads what the supportsJson lambda of cacheJson wrote, both for the recording's own turning
    // points and for its partner's. A missing place or a wrong type throws, and readCache turns
    // that into no entry.
    std::vector<Support> out;
    for (const auto& r : list) {
        Support s;
        s.sample = r.at(0).get<std::size_t>();
        s.km = numberOrNan(r.at(1));
        s.stagger = numberOrNan(r.at(2));
        s.side = r.at(3).get<std::string>();
        s.spanM = numberOrNan(r.at(4));
        s.unmeasuredM = numberOrNan(r.at(5));
        s.atDropoutEdge = r.at(6).get<bool>();
        out.push_back(std::move(s));
    }
    return out;
}

// The line's findings of a cache entry, checked against the plan they
// index and the recording's samples (a foreign entry throws).
LineFindings lineOf(const nlohmann::json& l, const LinePlan& plan, std::size_t rows, std::size_t samples)
{
    LineFindings line;
    line.placed = l.at("placed").get<bool>();
    SupportMatch& m = line.match;
    for (const auto& r : l.at("rows"))
        m.rows.push_back(supportRowOf(r));
    const auto& counts = l.at("counts");
    m.matched = counts.at(0).get<std::size_t>();
    m.unseen = counts.at(1).get<std::size_t>();
    m.missing = counts.at(2).get<std::size_t>();
    m.extra = counts.at(3).get<std::size_t>();
    m.belongs = l.at("belongs").get<bool>();
    m.largestCorrectionM = l.at("largest_correction_m").get<double>();
    // The knots are stored and not the corrected km, so servedKm can compute the plan's km for any
    // sample after a restart too.
    m.correction = KmCorrection(l.at("correction").at(0).get<std::vector<double>>(),
                                l.at("correction").at(1).get<std::vector<double>>());
    for (const auto& r : l.at("supports")) {
        LineSupport s;
        s.row = supportRowOf(r);
        s.sample = r.at(5).get<std::size_t>();
        s.spanM = numberOrNan(r.at(6));
        s.stagger = numberOrNan(r.at(7));
        s.designStagger = numberOrNan(r.at(8));
        s.staggerDeviation = numberOrNan(r.at(9));
        s.height = numberOrNan(r.at(10));
        s.designHeight = numberOrNan(r.at(11));
        s.heightDeviation = numberOrNan(r.at(12));
        // NO_INDEX is let through since it marks a measured support that the plan does not have.
        // Any other index must lie in the plan, as the name is looked up with it when the row is
        // served.
        if (s.sample >= samples || (s.row.plan != NO_INDEX && s.row.plan >= plan.supports.size()))
            throw std::invalid_argument("a support beyond the recording or the plan");
        line.supports.push_back(s);
    }
    line.supportBefore = l.at("before").get<std::vector<std::size_t>>();
    line.supportAfter = l.at("after").get<std::vector<std::size_t>>();
    // findingsJson looks up both lists with the number of the finding's row, so they must be
    // exactly as long as the list of findings.
    if (line.supportBefore.size() != rows || line.supportAfter.size() != rows)
        throw std::invalid_argument("supports for another number of findings");
    for (const auto* list : {&line.supportBefore, &line.supportAfter})
        for (const std::size_t k : *list)
            if (k != NO_INDEX && k >= plan.supports.size())
                throw std::invalid_argument("a support beyond the plan");
    return line;
}

// The prepared recording from its cache entry; nothing when there is none
// that fits (a broken or foreign entry is made again). plan: the line plan
// its findings were placed on (null: none).
// Whether bytes are an entry's frame for samples samples: the tag, the
// count, and as many bytes as the floats and the JSON (its length into
// jsonBytes).
bool entryFrame(std::span<const std::byte> bytes, std::size_t samples, std::uint64_t& jsonBytes)
{
    // The size is tested first, so the reads of the tag and of the two counts stay within the
    // mapping.
    if (bytes.size() < CACHE_HEADER || std::memcmp(bytes.data(), CACHE_MAGIC, 8) != 0)
        return false;
    std::uint64_t n = 0;
    std::memcpy(&n, bytes.data() + 8, 8);
    std::memcpy(&jsonBytes, bytes.data() + 16, 8);
    // The size must match exactly, so a file cut short or with bytes added is refused. For 1000
    // samples and 200 bytes of JSON it is 24 + 4000 + 200 = 4224 bytes.
    return n == samples && bytes.size() == CACHE_HEADER + n * sizeof(float) + jsonBytes;
}

std::unique_ptr<Prepared> readCache(const std::string& file, const std::string& key, std::size_t samples,
                                    const std::shared_ptr<const LinePlan>& plan)
{
    std::error_code error;
    // No entry yet is the normal case at a first start and is answered without an exception.
    if (!fs::is_regular_file(file, error))
        return nullptr;
    try {
        auto p = std::make_unique<Prepared>();
        // The mapping is kept in the result, because the filtered values are served straight from
        // it and are not copied.
        p->cacheMap = MappedFile(file);
        const auto bytes = p->cacheMap.bytes();
        std::uint64_t jsonBytes = 0;
        if (!entryFrame(bytes, samples, jsonBytes))
            return nullptr;
        // The place of the JSON is computed from samples, so this may only follow entryFrame,
        // which has matched that count with the header and the file size.
        const char* json = reinterpret_cast<const char*>(bytes.data()) + CACHE_HEADER + samples * sizeof(float);
        const nlohmann::json j = nlohmann::json::parse(json, json + jsonBytes);
        // The whole text is compared, not just the file name, so a shared hash leads to a new
        // filtering and not to another recording's findings.
        if (j.at("key").get<std::string>() != key)
            return nullptr;
        p->error = j.at("error").get<std::string>();
        p->findingsOn = j.at("findings_on").get<bool>();
        for (const auto& r : j.at("rows")) {
            Finding f;
            const auto kind = kindNamed(r.at(0).get<std::string>());
            // A kind this program does not know makes the whole entry unusable; leaving out the
            // one row would give a shorter list of findings without a word.
            if (!kind)
                return nullptr;
            f.kind = *kind;
            f.firstSample = r.at(1).get<std::size_t>();
            f.lastSample = r.at(2).get<std::size_t>();
            f.startKm = numberOrNan(r.at(3));
            f.endKm = numberOrNan(r.at(4));
            f.lengthM = numberOrNan(r.at(5));
            f.peak = numberOrNan(r.at(6));
            f.peakKm = numberOrNan(r.at(7));
            f.limit = numberOrNan(r.at(8));
            f.unit = r.at(9).get<std::string>();
            p->table.rows.push_back(std::move(f));
        }
        p->table.supports = supportsOf(j.at("supports"));
        // Without a plan a stored line part is passed over. With one, the findings have been read
        // before this step, as lineOf needs their number.
        if (plan && j.contains("line")) {
            const auto& l = j.at("line");
            p->line = lineOf(l, *plan, p->table.rows.size(), samples);
            p->linePlan = plan;
            p->partnerSupports = supportsOf(l.at("partner_supports"));
            // A row's measured index points into the partner's turning points where there are any,
            // else into the recording's own. An index beyond that list marks the entry as foreign.
            const std::size_t turning =
                p->partnerSupports.empty() ? p->table.supports.size() : p->partnerSupports.size();
            for (const LineSupport& s : p->line->supports)
                if (s.row.measured != NO_INDEX && s.row.measured >= turning)
                    return nullptr;
        } else if (plan && p->findingsOn && p->error.empty()) {
            return nullptr; // made without the line's findings
        }
        // Set only after all checks have passed. The span stays valid as long as p does, since p
        // owns the mapping.
        p->filtered = {reinterpret_cast<const float*>(bytes.data() + CACHE_HEADER), samples};
        return p;
    } catch (const std::exception&) {
        // Broken JSON, a missing name, a wrong type or a failed mapping all end here. The caller
        // then filters the recording again, so a bad entry costs time and gives no error.
        return nullptr;
    }
}

// Written under a temporary name and renamed: a second start never sees
// half an entry. A cache that cannot be written costs only the time.
void writeCache(const std::string& file, const std::string& key, const Prepared& p, std::size_t samples)
{
    const std::string json = cacheJson(key, p);
    // The process number keeps two programs that share a cache folder from writing into the same
    // temporary file. It stands beside the final name, so the rename stays within one folder.
    const std::string temporary = file + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The count is the caller's: 0 for a recording that failed, whose filtered span is empty.
        // Both numbers are written in the machine's own byte order, as entryFrame copies them
        // back.
        const std::uint64_t n = samples, jsonBytes = json.size();
        out.write(CACHE_MAGIC, 8);
        out.write(reinterpret_cast<const char*>(&n), 8);
        out.write(reinterpret_cast<const char*>(&jsonBytes), 8);
        out.write(reinterpret_cast<const char*>(p.filtered.data()),
                  static_cast<std::streamsize>(samples * sizeof(float)));
        out.write(json.data(), static_cast<std::streamsize>(json.size()));
        // Closed before the test, because a full disk may show only when the last buffered bytes
        // are written out.
        out.close();
        if (!out) {
            std::error_code error;
            fs::remove(temporary, error);
            return;
        }
    }
    std::error_code error;
    // The rename puts the new entry in place of an old one in one step. A program that has the old
    // file mapped keeps reading the old contents.
    fs::rename(temporary, file, error);
    if (error)
        fs::remove(temporary, error);
}

// The filtered values of the entry file as written for samples samples,
// mapped into p in place of those it holds; p unchanged when the file is
// not such an entry (its writing failed).
void mapCachedValues(const std::string& file, std::size_t samples, Prepared& p)
{
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return;
    try {
        MappedFile map(file);
        const auto bytes = map.bytes();
        std::uint64_t jsonBytes = 0;
        if (!entryFrame(bytes, samples, jsonBytes))
            return;
        // The span is taken before the move. Moving a MappedFile hands over the same address, so
        // the span stays right, and the vector is released only when nothing points into it any
        // more.
        p.filtered = std::span<const float>(reinterpret_cast<const float*>(bytes.data() + CACHE_HEADER), samples);
        p.cacheMap = std::move(map);
        p.filteredInMemory = std::vector<float>();
    } catch (const std::exception&) {
        // Kept in memory as it is.
    }
}

} // namespace

// ------------------------------------------------------------------ the store

NightStore::NightStore(std::vector<NightInput> inputs, NightSettings settings) : m_settings(std::move(settings))
{
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        auto r = std::make_unique<Recording>();
        r->id = i;
        r->path = inputs[i].path;
        r->kind = inputs[i].kind;
        // Findings settings given for this very path win over those of the kind; the two are not
        // merged. The path must be written as in ownFindings, since it is compared as text.
        const auto own = m_settings.ownFindings.find(r->path);
        r->findings = own != m_settings.ownFindings.end()
                          ? own->second
                          : (r->kind == ChannelKind::stagger ? m_settings.staggerFindings : m_settings.heightFindings);
        r->positions = r->findings.positions;
        // Each input has its own try, so one unreadable file does not stop the others. It still
        // gets its place in the list, which keeps id equal to the index in m_recordings.
        try {
            checkRegularInput(r->path);
            if (isSignalFileName(r->path)) {
                r->map = MappedFile(r->path);
                const auto bytes = r->map.bytes();
                // Stands before the subtraction below, which needs at least the header's bytes to
                // give a sensible count.
                checkSignalFileSize(r->path, bytes.size());
                // A sample cut short at the end is left out, as the channel commands do.
                r->samples = (bytes.size() - SIGNAL_FILE_HEADER_SIZE) / sizeof(float);
                r->raw = std::span<const float>(
                    reinterpret_cast<const float*>(bytes.data() + SIGNAL_FILE_HEADER_SIZE), r->samples);
            } else {
                r->text = readChannelInput(r->path);
                const auto& values = std::get<std::vector<double>>(r->text.samples);
                r->samples = values.size();
                // The span views the vector held in r->text, which must not be changed from here
                // on. The Recording itself is on the heap, so a growing m_recordings does not move
                // it.
                r->raw = std::span<const double>(values);
            }
        } catch (const std::exception& e) {
            r->openError = e.what();
            // Back to an empty series, as the try may have ended halfway. Queries for its samples
            // then answer that there are none.
            r->samples = 0;
            r->raw = std::span<const float>();
        }
        m_recordings.push_back(std::move(r));
    }
    if (!m_settings.cacheDir.empty()) {
        std::error_code error;
        // Done before a thread is started: an exception that left the constructor with running
        // threads would end the whole program.
        fs::create_directories(m_settings.cacheDir, error);
        if (error)
            throw DataError(fileMessage(m_settings.cacheDir, "cannot be made as the cache folder: " + error.message()));
    }
    // No more threads than recordings, and at least one: 8 workers asked for with 3 recordings
    // give 3 threads, and 0 asked for gives 1. With no recordings the loop starts none.
    const unsigned workers = std::max(1u, std::min<unsigned>(m_settings.workers, m_recordings.size()));
    for (unsigned i = 0; i < workers && !m_recordings.empty(); ++i)
        m_workers.emplace_back([this] { work(); });
}

NightStore::~NightStore()
{
    // The threads use this object, so they are joined before its members go. A worker busy with a
    // recording finishes it first, so this can take as long as one filtering.
    stop();
    for (std::thread& t : m_workers)
        t.join();
}

void NightStore::stop()
{
    // Set before the lock is taken: a waiter holds m_mutex from testing its condition until it
    // sleeps, so it either sees the flag or is already asleep when the notification comes. Without
    // the lock a waiter could miss it.
    m_stopping = true;
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

void NightStore::waitPrepared() const
{
    std::unique_lock lock(m_mutex);
    // Also returns when the store is stopping, so a return does not prove that all recordings are
    // prepared; preparedCount tells.
    m_changed.wait(lock, [&] { return m_stopping || m_prepared == m_recordings.size(); });
}

std::size_t NightStore::size() const
{
    return m_recordings.size();
}

std::size_t NightStore::preparedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_prepared;
}

void NightStore::work()
{
    for (;;) {
        // Looked at between recordings only; a filtering that has begun is not broken off.
        if (m_stopping)
            return;
        // The counter hands out indexes in the order of the inputs. A slow recording holds up just
        // the worker that has it.
        const std::size_t i = m_next++;
        if (i >= m_recordings.size())
            return;
        prepare(*m_recordings[i]);
        // Counted after prepare has published its result, so whoever sees the full count finds
        // each recording's outcome in place. Failed recordings count too, or waitPrepared would
        // never end by the count.
        std::lock_guard lock(m_mutex);
        ++m_prepared;
        m_changed.notify_all();
    }
}

void NightStore::prepare(Recording& r)
{
    auto p = std::make_unique<Prepared>();
    // Published like a result, so the queries find one kind of failure whether the file could not
    // be read or could not be filtered.
    if (!r.openError.empty()) {
        p->error = r.openError;
        std::lock_guard lock(r.mutex);
        r.prepared = std::move(p);
        return;
    }
    {
        // Built without the lock and published on its own, ahead of the filtering, so samplesJson
        // can draw the raw series quickly while the slow part is still running.
        auto envelope = std::make_shared<const Envelope>(r.raw);
        std::lock_guard lock(r.mutex);
        r.rawEnvelope = std::move(envelope);
    }
    const FindingsSetup& setup = r.findings;
    std::string key, file;
    if (!m_settings.cacheDir.empty()) {
        key = cacheKeyText(m_settings, r);
        file = (fs::path(m_settings.cacheDir) / cacheFileName(key)).string();
        // Only a cache folder gives a file name; without one, file stays empty and the writing
        // further down is skipped as well.
        if (auto cached = readCache(file, key, r.samples, setup.linePlan)) {
            // Buckets are not stored in the entry, so the envelope is made again from the mapped
            // values.
            cached->envelope = std::make_unique<Envelope>(cached->filtered);
            std::lock_guard lock(r.mutex);
            r.prepared = std::move(cached);
            return;
        }
    }
    try {
        std::vector<TurningPoint> turningPoints;
        const ChannelParameters& parameters = parametersOf(m_settings, r.kind);
        // Straight from the map: no copy of the samples.
        std::vector<double> filtered = std::visit(
            [&](const auto& raw) { return filterChannel(r.kind, parameters, raw, &turningPoints); }, r.raw);
        // Failed as the report fails it: no valid value, or mostly out of
        // range without allowOutOfRange.
        const ValueRangeSpecs range = channelRange(r.kind, parameters);
        // Counted on the raw samples with the range limits of the kind, since the filtered values
        // no longer show how many samples were out of range.
        const ChannelCounts counts =
            std::visit([&](const auto& raw) { return countChannelSamples(raw, range); }, r.raw);
        const bool valid = std::any_of(filtered.begin(), filtered.end(), [](double v) { return std::isfinite(v); });
        if (const std::string failure = channelFailure(r.kind, parameters, m_settings.unit, r.path, counts, valid,
                                                       m_settings.allowOutOfRange);
            !failure.empty())
            throw DataError(failure);
        // The findings are looked for in the filtered doubles, before these are narrowed to floats
        // below, so the narrowing does not shift a value across a limit.
        p->findingsOn = setup.on();
        if (p->findingsOn) {
            // Measured: the raw samples present and within the range check,
            // as the channel commands' findings take them.
            const std::vector<std::uint8_t> measured =
                std::visit([&](const auto& raw) { return measuredSamples(raw, range); }, r.raw);
            // Along a line plan with its partner, as the report takes it.
            FindingsResult found =
                findRecordingFindings(r.kind, setup, parametersOf(m_settings, otherKind(r.kind)), filtered, measured,
                                      turningPoints, m_settings.unit, r.path);
            p->table = std::move(found.table);
            p->linePlan = std::move(found.linePlan);
            p->line = std::move(found.line);
            p->partnerSupports = std::move(found.partnerSupports);
        }
        // Drawn as the page draws everything: as floats.
        p->filteredInMemory.assign(filtered.begin(), filtered.end());
        p->filtered = p->filteredInMemory;
    } catch (const std::exception& e) {
        // The error text takes the place of the values. Both holders of values are emptied, so
        // that writeCache writes an entry without floats.
        p->error = e.what();
        p->filteredInMemory.clear();
        p->filtered = {};
    }
    if (!file.empty()) {
        writeCache(file, key, *p, p->error.empty() ? r.samples : 0);
        // The filtered values just written are mapped instead of held; the
        // rest is already here, as the entry holds it.
        if (p->error.empty())
            mapCachedValues(file, r.samples, *p);
    }
    // Only now, because mapCachedValues may have moved the values: an envelope made earlier would
    // view the released vector.
    if (p->error.empty())
        p->envelope = std::make_unique<Envelope>(p->filtered);
    std::lock_guard lock(r.mutex);
    r.prepared = std::move(p);
}

const NightStore::Recording& NightStore::recordingOf(const QueryParameters& query) const
{
    const auto id = countParameter(query, "recording", "the recording list (/api/recordings)");
    if (!id)
        throw RequestError(400, "recording=ID is needed (the ids are listed by /api/recordings)");
    // The ids are the indexes themselves, so this test is all that is needed before the lookup.
    if (*id >= m_recordings.size())
        throw RequestError(400, "no recording " + std::to_string(*id) + "; there are " +
                                    std::to_string(m_recordings.size()) + " (ids from 0)");
    return *m_recordings[*id];
}

std::string NightStore::recordingsJson() const
{
    std::string out = "[";
    for (const auto& rp : m_recordings) {
        const Recording& r = *rp;
        // Taken once for each recording, so its km, findings, error and prepared flag agree with
        // each other even if a worker publishes meanwhile.
        const auto p = r.preparedNow();
        if (r.id)
            out += ",";
        out += "{\"id\":";
        appendCount(out, r.id);
        out += ",\"name\":";
        appendString(out, r.path);
        out += ",\"kind\":";
        appendString(out, channelName(r.kind));
        out += ",\"samples\":";
        appendCount(out, r.samples);
        out += ",\"unit\":";
        appendString(out, m_settings.unit);
        out += ",\"first_km\":";
        // NaN is written as null, which stands for no positions or no samples; the second test
        // also keeps samples - 1 below from wrapping.
        appendShortest(out, r.positions && r.samples ? servedKm(*r.positions, p.get(), 0) : std::nan(""));
        out += ",\"last_km\":";
        appendShortest(out, r.positions && r.samples ? servedKm(*r.positions, p.get(), r.samples - 1) : std::nan(""));
        out += ",\"prepared\":";
        out += p ? "true" : "false";
        out += ",\"findings\":";
        // A number, 0 included, means that findings were looked for. null means not prepared yet,
        // failed, or not asked for.
        if (p && p->error.empty() && p->findingsOn)
            appendCount(out, p->table.rows.size());
        else
            out += "null";
        out += ",\"error\":";
        if (p && !p->error.empty())
            appendString(out, p->error);
        else
            out += "null";
        out += ",\"lines\":[";
        const auto& lines = r.kind == ChannelKind::stagger ? m_settings.staggerLines : m_settings.heightLines;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            // Each entry is a pair of a value and its text, chosen by the recording's kind.
            out += k ? ",[" : "[";
            appendShortest(out, lines[k].first);
            out += ",";
            appendString(out, lines[k].second);
            out += "]";
        }
        out += "]}";
    }
    out += "]";
    return out;
}

std::string NightStore::samplesJson(const QueryParameters& query) const
{
    const Recording& r = recordingOf(query);
    const auto [first, last] = windowOf(query, r.samples);
    const std::size_t points = countParameter(query, "points", "points").value_or(DEFAULT_POINTS);
    if (points == 0 || points > MAX_POINTS)
        throw RequestError(400, "points must be 1 to " + std::to_string(MAX_POINTS) + "; " + std::to_string(points) +
                                    " is given");
    const std::size_t count = last - first + 1;
    // Rounded up, so that no more than points ranges come out. For 10 samples and 4 points, per =
    // 13 / 4 = 3 and n = 12 / 3 = 4: ranges of 3, 3, 3 and 1 samples.
    const std::size_t per = (count + points - 1) / points;
    const std::size_t n = (count + per - 1) / per;

    const auto rawEnvelope = r.rawEnvelopeNow();
    const auto p = r.preparedNow();
    // Tested before the envelope is used, since a failed recording may have none. The whole
    // request is refused then, the raw series included.
    if (p && !p->error.empty())
        throw RequestError(409, p->error);
    const bool filtered = p != nullptr;

    std::vector<ValueRange> raw(n), fil(filtered ? n : 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t a = first + i * per;
        // The last range may be shorter and must not reach beyond the window: in the example above
        // it starts at sample 9 and ends before 10, not 12.
        const std::size_t e = std::min(a + per, last + 1);
        // Until the raw envelope is published the samples are scanned one by one: the same values,
        // only slower for a wide window.
        raw[i] = rawEnvelope ? rawEnvelope->over(a, e) : scanRange(r.raw, a, e);
        if (filtered)
            fil[i] = p->envelope->over(a, e);
    }

    std::string out;
    out.reserve(64 + n * 64);
    out += "{\"recording\":";
    appendCount(out, r.id);
    out += ",\"first\":";
    appendCount(out, first);
    out += ",\"last\":";
    appendCount(out, last);
    out += ",\"samples_per_point\":";
    appendCount(out, per);
    out += ",\"prepared\":";
    out += p ? "true" : "false";
    const auto series = [&](const char* name, const std::vector<ValueRange>& values, bool isRaw, bool low) {
        out += ",\"";
        out += name;
        out += "\":";
        // null in place of the list says the filtered channel is not ready. A null inside a list
        // says that this range holds no value.
        if (!isRaw && !filtered) {
            out += "null";
            return;
        }
        out += "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                out += ",";
            const double v = low ? values[i].min : values[i].max;
            if (isRaw)
                appendSeriesValue(out, r.raw, v);
            else
                appendShortest(out, static_cast<float>(v));
        }
        out += "]";
    };
    series("raw_min", raw, true, true);
    series("raw_max", raw, true, false);
    series("filtered_min", fil, false, true);
    series("filtered_max", fil, false, false);
    out += ",\"km\":";
    if (r.positions) {
        out += "[";
        for (std::size_t i = 0; i < n; ++i) {
            if (i)
                out += ",";
            // The km of the first sample of each range, not of its middle, so a client finds point
            // i at sample first + i * samples_per_point.
            appendShortest(out, servedKm(*r.positions, p.get(), first + i * per));
        }
        out += "]";
    } else {
        out += "null";
    }
    out += "}";
    return out;
}

namespace {

// Where km lies among samples 0..n-1 whose km, kmOf(i), never decrease or
// never increase: the sample nearest it (the first of equals), and the
// fractional sample between its two neighbours, linear in km; a km beyond
// the recording's ends gives that end.
template <typename KmOf>
std::pair<std::size_t, double> placeOfKm(std::size_t n, double km, KmOf kmOf)
{
    // Needs n of at least 1. The ends alone decide the direction, and a recording with the same km
    // throughout counts as rising.
    const bool rising = kmOf(n - 1) >= kmOf(0);
    // The first sample whose km is not before x in the recording's direction.
    const auto firstFrom = [&](double x) {
        // Halving search: what lies below lo is before x, what lies from hi on is not. A result of
        // n means that x is past the last sample.
        std::size_t lo = 0, hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const double k = kmOf(mid);
            if (rising ? k < x : k > x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const std::size_t at = firstFrom(km);
    // Past the end. Several samples can share the last km, and the first of them is named as
    // nearest, while the fractional place is the very end.
    if (at == n)
        return {firstFrom(kmOf(n - 1)), static_cast<double>(n - 1)};
    if (at == 0)
        return {0, 0.0};
    const double a = kmOf(at - 1), b = kmOf(at);
    // For km 10.0, 10.1, 10.2 and a wanted 10.13, at is 2 and a is nearer, so sample 1 is named
    // with the fraction 1 + 0.03 / 0.1 = 1.3. Going back to firstFrom(a) finds the first of
    // several samples with that km.
    const std::size_t nearest = std::abs(km - a) <= std::abs(b - km) ? firstFrom(a) : at;
    // a lies strictly before km and b does not, so b - a is not zero even where neighbouring
    // samples share a km.
    return {nearest, static_cast<double>(at - 1) + (km - a) / (b - a)};
}

} // namespace

std::string NightStore::placeJson(const QueryParameters& query) const
{
    const Recording& r = recordingOf(query);
    const auto km = numberParameter(query, "km", "km");
    if (!km)
        throw RequestError(400, "km=KM is needed");
    if (!r.positions || !r.positions->known())
        throw RequestError(400, "recording " + std::to_string(r.id) +
                                    " has no positions: its samples have no km (give --sample-spacing, or its row "
                                    "of --positions-table)");
    // placeOfKm reads the first and the last sample, so an empty recording must not reach it.
    if (r.samples == 0)
        throw RequestError(400, "the recording has no samples");
    // One snapshot serves the whole search: the km of a placed run are the plan's, and a change of
    // scale between two steps would lead the halving astray. The prepared flag tells the client
    // which state was used.
    const auto p = r.preparedNow();
    const auto kmOf = [&](std::size_t i) { return servedKm(*r.positions, p.get(), i); };
    const auto [sample, fractional] = placeOfKm(r.samples, *km, kmOf);
    std::string out = "{\"recording\":";
    appendCount(out, r.id);
    out += ",\"km\":";
    appendShortest(out, *km);
    out += ",\"sample\":";
    appendCount(out, sample);
    out += ",\"sample_km\":";
    appendShortest(out, kmOf(sample));
    out += ",\"fractional_sample\":";
    appendShortest(out, fractional);
    out += ",\"prepared\":";
    out += p ? "true" : "false";
    out += "}";
    return out;
}

namespace {

// A finding as the findings file has it (rounded for people), and how far
// beyond its limit it lies.
void appendFinding(std::string& out, const Finding& found, const NightSettings& settings)
{
    // Leaves the JSON object open: the caller may add the names of the supports and has to write
    // the closing brace.
    const Finding f = findingForPeople(found);
    out += "{\"kind\":\"";
    out += findingKindName(f.kind);
    out += "\",\"first_sample\":";
    appendCount(out, f.firstSample);
    out += ",\"last_sample\":";
    appendCount(out, f.lastSample);
    const std::pair<const char*, double> numbers[] = {{"start_km", f.startKm}, {"end_km", f.endKm},
                                                      {"length_m", f.lengthM}, {"peak", f.peak},
                                                      {"peak_km", f.peakKm},   {"limit", f.limit}};
    for (const auto& [name, value] : numbers) {
        out += ",\"";
        out += name;
        out += "\":";
        appendShortest(out, value);
    }
    out += ",\"unit\":";
    appendString(out, f.unit);
    out += ",\"beyond\":";
    // Computed from the finding as found, not from the rounded copy, so that rounding cannot
    // change how far beyond the limit it lies. Without such a function in the settings, or without
    // an answer from it, null is written.
    const std::optional<double> beyond = settings.beyond ? settings.beyond(found) : std::nullopt;
    appendShortest(out, beyond.value_or(std::nan("")));
}

// Along a line plan: the plan's supports around a finding, as the findings
// file names them (empty where there is none).
void appendFindingSupportNames(std::string& out, const LinePlan& plan, std::size_t before, std::size_t after)
{
    // at throws on an index outside the plan, and NO_INDEX is sorted out first, as it is no index
    // at all.
    out += ",\"support_before\":";
    appendString(out, before != NO_INDEX ? plan.supports.at(before).name : std::string());
    out += ",\"support_after\":";
    appendString(out, after != NO_INDEX ? plan.supports.at(after).name : std::string());
}

// A support (or a turning point at a dropout's edge) as the supports file has it.
void appendSupport(std::string& out, const Support& found)
{
    const Support s = supportForPeople(found);
    out += "{\"sample\":";
    appendCount(out, s.sample);
    out += ",\"km\":";
    appendShortest(out, s.km);
    out += ",\"stagger\":";
    appendShortest(out, s.stagger);
    out += ",\"side\":";
    appendString(out, s.side);
    out += ",\"span_m\":";
    appendShortest(out, s.spanM);
    out += ",\"unmeasured_m\":";
    appendShortest(out, s.unmeasuredM);
    out += ",\"turning_point\":\"";
    // The name goes in without escaping, so it has to stay free of quotes and backslashes.
    out += turningPointName(s);
    out += "\"}";
}

// A row of the supports along a line plan, as the supports file has it.
void appendLineSupport(std::string& out, const LinePlan& plan, const LineSupport& s, const std::vector<Support>& turning)
{
    const SupportRow& row = s.row;
    // Null for a support of the plan without a measured turning point: its side and turning point
    // are then empty texts and its unmeasured length null. turning must be the very list the row
    // was matched with.
    const Support* t = row.measured != NO_INDEX ? &turning.at(row.measured) : nullptr;
    const PlanSupport* named = row.plan != NO_INDEX ? &plan.supports.at(row.plan) : nullptr;
    out += "{\"sample\":";
    appendCount(out, s.sample);
    out += ",\"km\":";
    appendShortest(out, kmRounded(row.km));
    out += ",\"stagger\":";
    appendShortest(out, sampleValueRounded(s.stagger));
    out += ",\"side\":";
    appendString(out, t ? t->side : std::string());
    out += ",\"span_m\":";
    appendShortest(out, metresRounded(s.spanM));
    out += ",\"unmeasured_m\":";
    appendShortest(out, t ? metresRounded(t->unmeasuredM) : std::nan(""));
    out += ",\"turning_point\":";
    appendString(out, t ? std::string(turningPointName(*t)) : std::string());
    out += ",\"support\":";
    appendString(out, named ? named->name : std::string());
    out += ",\"recorded_km\":";
    appendShortest(out, kmRounded(row.recordedKm));
    out += ",\"status\":";
    // A row without a support of the plan is always told as extra, whatever status it carries.
    appendString(out, supportStatusName(named ? row.status : SupportStatus::extra));
    // The numbers as the supports file has them.
    const std::pair<const char*, double> numbers[] = {{"design_stagger", s.designStagger},
                                                      {"stagger_deviation", computedRounded(s.staggerDeviation)},
                                                      {"height", computedRounded(s.height)},
                                                      {"design_height", s.designHeight},
                                                      {"height_deviation", computedRounded(s.heightDeviation)}};
    for (const auto& [name, value] : numbers) {
        out += ",\"";
        out += name;
        out += "\":";
        appendShortest(out, value);
    }
    out += "}";
}

// One page of the rows of a list that touch [first, last], as
// {"recording", "prepared", "total", "offset", "header" (when given), NAME: [...]}.
template <typename Row, typename Touches, typename Append>
std::string pageJson(std::size_t id, bool prepared, const std::vector<Row>& rows, const QueryParameters& query,
                     std::size_t samples, const char* name, const char* header, Touches touches, Append append)
{
    std::size_t first = 0, last = samples ? samples - 1 : 0;
    // The window is checked only when one is asked for, so a recording without samples answers
    // with an empty list here and not with an error.
    if (parameter(query, "first") || parameter(query, "last"))
        std::tie(first, last) = windowOf(query, samples);
    const auto [offset, limit] = pageOf(query);
    std::string list;
    std::size_t total = 0;
    for (const Row& row : rows) {
        if (!touches(row, first, last))
            continue;
        // The first test must stay in front, as total - offset would wrap below zero. With offset
        // 2 and limit 2 the matching rows 2 and 3 are written, and total > offset puts the comma
        // before row 3 only.
        if (total >= offset && total - offset < limit) {
            if (total > offset)
                list += ",";
            append(list, row);
        }
        // Counts each row that touches the window, written or not, so a client can tell how many
        // pages there are.
        ++total;
    }
    std::string out = "{\"recording\":";
    appendCount(out, id);
    out += ",\"prepared\":";
    out += prepared ? "true" : "false";
    out += ",\"total\":";
    appendCount(out, total);
    out += ",\"offset\":";
    appendCount(out, offset);
    if (header) {
        out += ",\"header\":";
        appendString(out, header);
    }
    out += ",\"";
    out += name;
    out += "\":[" + list + "]}";
    return out;
}

} // namespace

std::string NightStore::findingsJson(const QueryParameters& query) const
{
    const Recording& r = recordingOf(query);
    std::optional<FindingKind> kind;
    if (const std::string* k = parameter(query, "kind")) {
        kind = kindNamed(*k);
        if (!kind) {
            std::string kinds;
            for (const FindingKind known : EVERY_FINDING_KIND)
                kinds += std::string(kinds.empty() ? "" : ", ") + findingKindName(known);
            throw RequestError(400, "kind must be one of " + kinds + "; '" + *k + "' is given");
        }
    }
    const auto p = r.preparedNow();
    // Gives rows something to refer to before the recording is prepared, so the list is bound by
    // reference and not copied.
    static const std::vector<Finding> none;
    const std::vector<Finding>& rows = p ? p->table.rows : none;
    // Along a line plan each row names the plan's supports around it, as
    // the findings file does.
    const LineFindings* line = p && p->line && p->linePlan ? &*p->line : nullptr;
    const std::string header = line ? lineFindingsHeader() : std::string(FINDINGS_HEADER);
    return pageJson(r.id, p != nullptr, rows, query, r.samples, "findings", header.c_str(),
                    [&](const Finding& f, std::size_t a, std::size_t b) {
                        // Overlap is enough: a finding over samples 90 to 120 is listed for the
                        // window 100 to 200, though it begins before it.
                        return f.lastSample >= a && f.firstSample <= b && (!kind || f.kind == *kind);
                    },
                    [&](std::string& out, const Finding& f) {
                        appendFinding(out, f, m_settings);
                        if (line) {
                            // The row's number in the full list, not on the page, since the
                            // support lists follow the full list. It works only because pageJson
                            // hands on references to the elements of rows.
                            const auto k = static_cast<std::size_t>(&f - rows.data());
                            appendFindingSupportNames(out, *p->linePlan, line->supportBefore.at(k),
                                                      line->supportAfter.at(k));
                        }
                        out += "}";
                    });
}

std::string NightStore::supportsJson(const QueryParameters& query) const
{
    const Recording& r = recordingOf(query);
    const auto p = r.preparedNow();
    if (p && p->line) {
        // Along a line plan: the rows of the supports file, each plan support
        // the run covers by its name and status, its km the plan's.
        // A height recording's rows are its stagger partner's supports.
        const LinePlan& plan = *p->linePlan;
        // The measured indexes of the rows count in this list, so the choice must agree with the
        // run the supports were taken from.
        const std::vector<Support>& turning =
            r.kind == ChannelKind::height ? p->partnerSupports : p->table.supports;
        return pageJson(r.id, true, p->line->supports, query, r.samples, "supports", nullptr,
                        [](const LineSupport& s, std::size_t a, std::size_t b) { return s.sample >= a && s.sample <= b; },
                        [&](std::string& out, const LineSupport& s) { appendLineSupport(out, plan, s, turning); });
    }
    static const std::vector<Support> none;
    // Without line findings the recording's own turning points are listed, with the km they were
    // found at. p keeps them alive until the reply is built.
    const std::vector<Support>& rows = p ? p->table.supports : none;
    return pageJson(r.id, p != nullptr, rows, query, r.samples, "supports", nullptr,
                    [](const Support& s, std::size_t a, std::size_t b) { return s.sample >= a && s.sample <= b; },
                    appendSupport);
}

} // namespace railmeas
