/*
 * Compares two measuring runs over the same line in two independent ways. compareSupports joins
 * the supports of both runs by name, puts them in travel order and yields a row with the changes
 * for each measured one, plus a finding for each change beyond its limit. matchFindings compares
 * the findings of the two runs by kind and overlapping km, and marks which are new, gone or still
 * there. Nothing is kept between calls; contradictory input ends in an exception instead of a
 * partial result.
 */
#include "runcomparison.h"

#include "valuetext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

namespace railmeas {

// The limits' library names; checkLimit passes them to userName to get the name shown in the
// message.
const char* const STAGGER_CHANGE_LIMIT = "staggerChangeLimit";
const char* const HEIGHT_CHANGE_LIMIT = "heightChangeLimit";

namespace {

std::string shortest(double value)
{
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    return std::string(text, formatShortestValue(text, value));
}

// NaN compares false with everything, itself included, so tests for this value go through
// std::isnan.
constexpr double NOT_MEASURED = std::numeric_limits<double>::quiet_NaN();

// Two runs of one plan write one support's km from the same plan value; a
// millimetre leaves room for a plan written with fewer decimals.
constexpr double SAME_KM = 1e-6;

void checkLimit(const std::optional<double>& limit, const char* library, ParameterNames names)
{
    // An unset limit is valid and switches its findings off, see beyond.
    if (!limit)
        return;
    // The isfinite test is needed for NaN, which would pass the comparison with 0.
    if (!std::isfinite(*limit) || *limit < 0)
        throw ParameterError(library, userName(names, library) +
                                          " must be a finite change of 0 or more in the channel's unit, not " +
                                          shortest(*limit));
}

// A support with only a height counts as unmeasured when heights are not compared.
bool measured(const SupportReading& r, bool withHeight)
{
    return !std::isnan(r.stagger) || (withHeight && !std::isnan(r.height));
}

// The run's readings by support name; the name's index in the run.
std::unordered_map<std::string, std::size_t> indexed(std::span<const SupportReading> run, const char* which)
{
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
        // Unnamed readings cannot be matched, so any number of them may occur.
        if (run[i].support.empty())
            continue;
        // A failed emplace leaves the first index in the map, which is why the message can look it
        // up. Repeats at indices 2 and 5 are reported as rows 3 and 6.
        if (!index.emplace(run[i].support, i).second)
            throw ComparisonError(std::string("the ") + which + " run names the support '" + run[i].support +
                                  "' twice (its rows " + std::to_string(index[run[i].support] + 1) + " and " +
                                  std::to_string(i + 1) + " of supports)");
    }
    return index;
}

// Whether a run's named supports go along falling km.
bool falling(std::span<const SupportReading> run)
{
    double first = NOT_MEASURED, last = NOT_MEASURED;
    for (const SupportReading& r : run) {
        if (r.support.empty() || std::isnan(r.km))
            continue;
        if (std::isnan(first))
            first = r.km;
        last = r.km;
    }
    // Only the two ends count: km 12.3 to 10.1 is falling whatever lies between. A single support,
    // or none with a km, gives false.
    return !std::isnan(first) && last < first;
}

// Positive when the value grew: 210 earlier and 185 later give -25.
double difference(double earlier, double later)
{
    return std::isnan(earlier) || std::isnan(later) ? NOT_MEASURED : later - earlier;
}

bool beyond(double change, const std::optional<double>& limit)
{
    // The limit itself is still allowed, so with a limit of 20 a change of -20 is no finding and
    // -20.5 is one. A limit of 0 reports every change other than 0.
    return limit && !std::isnan(change) && std::fabs(change) > *limit;
}

} // namespace

void checkChangeLimits(const ChangeLimits& limits, ParameterNames names)
{
    checkLimit(limits.stagger, STAGGER_CHANGE_LIMIT, names);
    checkLimit(limits.height, HEIGHT_CHANGE_LIMIT, names);
}

const char* supportPresenceName(SupportPresence presence)
{
    switch (presence) {
    case SupportPresence::both:
        return "both";
    case SupportPresence::earlier_only:
        return "earlier only";
    case SupportPresence::later_only:
        return "later only";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

const char* changeKindName(ChangeKind kind)
{
    return kind == ChangeKind::stagger_change ? "stagger_change" : "height_change";
}

const char* findingChangeName(FindingChange change)
{
    switch (change) {
    case FindingChange::added:
        // The text differs from the enumerator because new is a C++ keyword.
        return "new";
    case FindingChange::gone:
        return "gone";
    case FindingChange::still:
        return "still";
    }
    return "";
}

// Builds one line of supports from both runs, sorts it along the direction of travel, then turns
// each measured support into a row. Throws ParameterError for a bad limit and ComparisonError for
// a repeated name or a support whose km differs between the runs.
SupportComparison compareSupports(std::span<const SupportReading> earlier, std::span<const SupportReading> later,
                                  bool withHeight, const ChangeLimits& limits)
{
    checkChangeLimits(limits);
    const auto earlierIndex = indexed(earlier, "earlier");
    const auto laterIndex = indexed(later, "later");

    // Every named support of either run, once: the later run's reading
    // where it has one.
    struct Placed
    {
        double km;
        std::size_t order; // keeps the runs' own order among equal km
        const SupportReading* earlier;
        const SupportReading* later;
    };
    std::vector<Placed> line;
    line.reserve(later.size() + earlier.size());
    for (std::size_t i = 0; i < later.size(); ++i) {
        if (later[i].support.empty())
            continue;
        const auto e = earlierIndex.find(later[i].support);
        const SupportReading* before = e == earlierIndex.end() ? nullptr : &earlier[e->second];
        // Written as a negated <= so that a NaN km on either side also counts as a mismatch; a
        // plain > would let it through.
        if (before && !(std::fabs(before->km - later[i].km) <= SAME_KM))
            throw ComparisonError("the support '" + later[i].support + "' lies at km " + shortest(before->km) +
                                  " in the earlier run and at km " + shortest(later[i].km) +
                                  " in the later one: the runs were not made with the same line plan");
        line.push_back({later[i].km, i, before, &later[i]});
    }
    // Supports of the earlier run alone are numbered after all later ones, so at equal km they
    // follow them.
    for (std::size_t i = 0; i < earlier.size(); ++i)
        if (!earlier[i].support.empty() && !laterIndex.contains(earlier[i].support))
            line.push_back({earlier[i].km, later.size() + i, &earlier[i], nullptr});

    // One named support shows no direction, so with fewer than two in the later run the earlier
    // run decides.
    std::size_t laterNamed = 0;
    for (const SupportReading& r : later)
        laterNamed += r.support.empty() ? 0 : 1;
    const bool down = laterNamed >= 2 ? falling(later) : falling(earlier);
    std::stable_sort(line.begin(), line.end(), [down](const Placed& a, const Placed& b) {
        if (a.km != b.km)
            return down ? a.km > b.km : a.km < b.km;
        return a.order < b.order;
    });

    SupportComparison result;
    result.height = withHeight;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const Placed& p = line[i];
        const bool inEarlier = p.earlier && measured(*p.earlier, withHeight);
        const bool inLater = p.later && measured(*p.later, withHeight);
        // An unmeasured support gets no row but stays in the line, so that the finding before it
        // can still name it as the next support.
        if (!inEarlier && !inLater)
            continue;
        SupportChange row;
        row.support = (p.later ? p.later : p.earlier)->support;
        row.km = p.km;
        row.staggerEarlier = inEarlier ? p.earlier->stagger : NOT_MEASURED;
        row.staggerLater = inLater ? p.later->stagger : NOT_MEASURED;
        row.staggerChange = difference(row.staggerEarlier, row.staggerLater);
        row.heightEarlier = inEarlier && withHeight ? p.earlier->height : NOT_MEASURED;
        row.heightLater = inLater && withHeight ? p.later->height : NOT_MEASURED;
        row.heightChange = difference(row.heightEarlier, row.heightLater);
        // Presence covers both channels together: a support with only a height in one run and only
        // a stagger in the other is in both, yet both its changes are NaN.
        row.presence = inEarlier && inLater ? SupportPresence::both
                       : inEarlier          ? SupportPresence::earlier_only
                                            : SupportPresence::later_only;
        // The next plan support along the line, measured or not.
        const std::string next =
            i + 1 < line.size() ? (line[i + 1].later ? line[i + 1].later : line[i + 1].earlier)->support : "";
        // The limit is dereferenced only after beyond has returned true, which requires it to be
        // set. For the last support of the line, next is empty.
        if (beyond(row.staggerChange, limits.stagger))
            result.findings.push_back(
                {ChangeKind::stagger_change, row.support, next, row.km, row.staggerChange, *limits.stagger});
        if (withHeight && beyond(row.heightChange, limits.height))
            result.findings.push_back(
                {ChangeKind::height_change, row.support, next, row.km, row.heightChange, *limits.height});
        // The move comes last because the findings above copy from the row.
        result.rows.push_back(std::move(row));
    }
    return result;
}

namespace {

// One finding's km interval with low <= high; index is its position in the run, which is also its
// position in the marks.
struct Stretch
{
    double low;
    double high;
    std::size_t index;
};

// The finite stretches of one run, grouped by kind.
std::map<std::string, std::vector<Stretch>> byKind(std::span<const FindingStretch> run)
{
    std::map<std::string, std::vector<Stretch>> kinds;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const FindingStretch& f = run[i];
        // A stretch without both ends takes no part in the matching and keeps its initial mark,
        // gone or new.
        if (std::isnan(f.startKm) || std::isnan(f.endKm))
            continue;
        // A run along falling km may start at 12.4 and end at 12.1; it is stored as 12.1 to 12.4.
        kinds[f.kind].push_back({std::min(f.startKm, f.endKm), std::max(f.startKm, f.endKm), i});
    }
    return kinds;
}

// Marks every stretch of mine that overlaps one of theirs: theirs sorted by
// their low end with the running highest high end, so the question for one
// of mine [a, b] is whether the highest high end among theirs starting at or
// before b reaches a.
void markOverlaps(const std::vector<Stretch>& mine, std::vector<Stretch> theirs, std::vector<FindingChange>& marks)
{
    // Sorts the function's own copy, so the lists held by matchFindings keep their order.
    std::sort(theirs.begin(), theirs.end(), [](const Stretch& x, const Stretch& y) { return x.low < y.low; });
    std::vector<double> highest(theirs.size());
    for (std::size_t i = 0; i < theirs.size(); ++i)
        highest[i] = i == 0 ? theirs[i].high : std::max(highest[i - 1], theirs[i].high);
    for (const Stretch& s : mine) {
        // Finds the first of theirs that starts beyond s.high; one starting exactly there is still
        // included, so stretches that merely touch overlap.
        const auto end = std::upper_bound(theirs.begin(), theirs.end(), s.high,
                                          [](double b, const Stretch& t) { return b < t.low; });
        // For mine 5 to 6 and theirs 1 to 9, 2 to 3 and 7 to 8, two start early enough and the
        // highest end among them is 9, so mine is marked still. Looking only at the nearest, 2 to
        // 3, would miss it.
        if (end != theirs.begin() && highest[std::size_t(end - theirs.begin()) - 1] >= s.low)
            marks[s.index] = FindingChange::still;
    }
}

} // namespace

FindingMatch matchFindings(std::span<const FindingStretch> earlier, std::span<const FindingStretch> later)
{
    FindingMatch match;
    // Starts from the marks for no counterpart; only an overlap changes them, so kinds found in
    // one run alone need no handling.
    match.earlier.assign(earlier.size(), FindingChange::gone);
    match.later.assign(later.size(), FindingChange::added);
    const auto earlierKinds = byKind(earlier);
    const auto laterKinds = byKind(later);
    for (const auto& [kind, stretches] : earlierKinds) {
        const auto other = laterKinds.find(kind);
        if (other == laterKinds.end())
            continue;
        // Each call marks only its first list, hence one per direction. Several stretches may
        // overlap the same counterpart, and all of them become still.
        markOverlaps(stretches, other->second, match.earlier);
        markOverlaps(other->second, stretches, match.later);
    }
    return match;
}

} // namespace railmeas
