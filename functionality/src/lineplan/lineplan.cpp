/*
 * Reads a line plan from CSV text into a LinePlan and converts km between a run and that plan. A
 * file's text goes through parseLinePlan to a PlanReader, which takes the header first, then
 * checks and stores one support per row, and hands the plan over at the end. It refuses a plan
 * whose km do not strictly rise or strictly fall, and the search in planSupportAtOrBefore depends
 * on that order. KmCorrection is separate: it interpolates between pairs of run and plan km, in
 * either direction, and extends the line beyond its ends.
 */
#include "lineplan.h"

#include "csv.h"
#include "textinput.h"
#include "valuetext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_set>

namespace railmeas {

// The line is kept apart from the message so that a caller can use it by itself; 0 means that the
// problem belongs to no single line.
LinePlanError::LinePlanError(std::size_t line, const std::string& message)
    : std::runtime_error(message), m_line(line)
{
}

namespace {

// The result is a view into the text passed in and lives no longer than it. Trimming '\r' keeps
// the end of a "\r\n" line out of its last field.
std::string_view trimmed(std::string_view field)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!field.empty() && blank(field.front()))
        field.remove_prefix(1);
    while (!field.empty() && blank(field.back()))
        field.remove_suffix(1);
    return field;
}

// Keeps a message on one short line: control characters become '?', and text over 40 bytes is cut
// and marked with dots. The cast matters where char is signed, as bytes from 0x80 up would
// otherwise count as below 0x20.
std::string quotedForMessage(std::string_view text)
{
    std::string out = "\"";
    for (char c : text.substr(0, 40))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (text.size() > 40)
        out += "...";
    return out + "\"";
}

[[noreturn]] void refuse(std::size_t line, const std::string& support, const std::string& problem)
{
    std::string message = "line " + std::to_string(line);
    if (!support.empty())
        message += " (support " + quotedForMessage(support) + ")";
    throw LinePlanError(line, message + ": " + problem);
}

// LinePlan::fingerprint hashes this text as well, so another number format here would change the
// fingerprints.
std::string numberText(double value)
{
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    return std::string(text, formatShortestValue(text, value));
}

// Used for one plan: onLine for each line in order, then take once. Problems leave as
// LinePlanError exceptions thrown through the parser, not through onLine's return value.
class PlanReader : public I_CsvFieldListener
{
public:
    bool onLine(CsvFields fields) override
    {
        // Counted before empty lines are skipped, so that they count in the messages' line numbers
        // too.
        ++m_line;
        if (fields.size() == 1 && trimmed(fields[0]).empty())
            return true; // an empty line, or the text after the last line end
        // The first line that is not empty is the header, wherever it stands.
        if (!m_header) {
            header(fields);
            return true;
        }
        row(fields);
        return true;
    }

    LinePlan take()
    {
        if (!m_header)
            throw LinePlanError(0, "the plan is empty: it needs a header with the columns support and km, "
                                   "then one row per support");
        if (m_plan.supports.empty())
            throw LinePlanError(0, "the plan has a header but no supports");
        // A plan of one support has no direction yet (0) and counts as rising.
        m_plan.fallingKm = m_direction < 0;
        // The plan is moved out, so the reader holds nothing useful after this.
        return std::move(m_plan);
    }

private:
    void header(CsvFields fields)
    {
        m_header = true;
        m_columns = fields.size();
        for (std::size_t c = 0; c < fields.size(); ++c) {
            std::string name(trimmed(fields[c]));
            // A UTF-8 byte order mark would otherwise become part of the first column's name, and
            // "support" would not be recognised.
            if (c == 0 && name.rfind("\xEF\xBB\xBF", 0) == 0)
                name.erase(0, 3);
            for (std::size_t d = 0; d < c; ++d)
                if (m_names[d] == name)
                    refuse(m_line, "", "the column " + quotedForMessage(name) + " is named twice in the header");
            m_names.push_back(name);
            // Names are compared exactly, so "Km" is an extra column and does not serve as km.
            if (name == "support")
                m_support = c;
            else if (name == "km")
                m_km = c;
            else if (name == "stagger")
                m_stagger = c;
            else if (name == "height")
                m_height = c;
            else {
                // Both lists grow together, so that entry c of a support's extra fields belongs to
                // extraColumns[c].
                m_extra.push_back(c);
                m_plan.extraColumns.push_back(name);
            }
        }
        if (!m_support || !m_km)
            refuse(m_line, "", std::string("the header has no ") + (!m_support ? "support" : "km") +
                                   " column; a plan's header names at least support and km (optional: "
                                   "stagger, height, any other columns)");
        m_plan.hasStagger = m_stagger.has_value();
        m_plan.hasHeight = m_height.has_value();
    }

    void row(CsvFields fields)
    {
        PlanSupport s;
        // The name is read before the field count is checked, so that the message can name the
        // support; a short row may not reach that column.
        if (*m_support < fields.size())
            s.name = std::string(trimmed(fields[*m_support]));
        // Past this check the column indexes found in the header are valid for the row.
        if (fields.size() != m_columns)
            refuse(m_line, s.name, std::to_string(fields.size()) + " fields where the header has " +
                                       std::to_string(m_columns));
        if (s.name.empty())
            refuse(m_line, "", "the support has no name");
        if (!m_seen.insert(s.name).second)
            refuse(m_line, s.name, "the support is named twice in the plan");
        const std::string_view kmText = trimmed(fields[*m_km]);
        // The isfinite part refuses infinities and NaN; a NaN km would compare as neither rising
        // nor falling below.
        if (!wholeNumber(kmText, s.km) || !std::isfinite(s.km))
            refuse(m_line, s.name, "km " + quotedForMessage(kmText) + " is not a finite number");
        design(fields, m_stagger, "stagger", s.name, s.stagger);
        design(fields, m_height, "height", s.name, s.height);
        for (std::size_t c : m_extra)
            s.extra.emplace_back(trimmed(fields[c]));
        if (!m_plan.supports.empty()) {
            const PlanSupport& previous = m_plan.supports.back();
            // The first two supports set the direction and each later one must keep it: after
            // 12.300 and 12.200, a support at 12.250 gives 1 against -1 and is refused.
            const int direction = s.km > previous.km ? 1 : s.km < previous.km ? -1 : 0;
            if (direction == 0)
                refuse(m_line, s.name, "km " + numberText(s.km) + " is the km of the support before it (" +
                                           quotedForMessage(previous.name) + "); supports must come in line order");
            if (m_direction != 0 && direction != m_direction)
                refuse(m_line, s.name,
                       "km " + numberText(s.km) + " turns back from the supports before it (" +
                           quotedForMessage(previous.name) + " at " + numberText(previous.km) +
                           "); supports must come in line order, km all rising or all falling");
            m_direction = direction;
        }
        m_plan.supports.push_back(std::move(s));
    }

    // Without the column, or with an empty field, value keeps what PlanSupport started it with. An
    // empty field is thus no error, while text that is not a number is.
    void design(CsvFields fields, std::optional<std::size_t> column, const char* what, const std::string& name,
                double& value)
    {
        if (!column)
            return;
        const std::string_view text = trimmed(fields[*column]);
        if (text.empty())
            return;
        if (!wholeNumber(text, value) || !std::isfinite(value))
            refuse(m_line, name, std::string("the design ") + what + " " + quotedForMessage(text) +
                                     " is not a finite number (leave the field empty for none)");
    }

    LinePlan m_plan;
    bool m_header = false;
    // The line last received, counted from 1; 0 before the first.
    std::size_t m_line = 0;
    std::size_t m_columns = 0;
    std::vector<std::string> m_names;
    std::optional<std::size_t> m_support, m_km, m_stagger, m_height;
    std::vector<std::size_t> m_extra;
    // 1 for rising km, -1 for falling, 0 until the second support.
    int m_direction = 0;
    std::unordered_set<std::string> m_seen;
};

} // namespace

LinePlan parseLinePlan(std::string_view text)
{
    PlanReader reader;
    // The reader copies what it keeps into its own strings, so the plan does not depend on text
    // after this returns.
    parseCsvText(text, reader, ',', '"', '\n');
    return reader.take();
}

LinePlan readLinePlanFile(const std::string& path)
{
    std::string text;
    switch (readTextFile(path, text)) {
    case TextFileStatus::cannotOpen:
        throw LinePlanError(0, path + ": cannot open the line plan (check the path)");
    case TextFileStatus::cannotRead:
        throw LinePlanError(0, path + ": cannot read the line plan (is it a folder?)");
    case TextFileStatus::read:
        break;
    }
    try {
        return parseLinePlan(text);
    } catch (const LinePlanError& error) {
        // Only the path is put in front; the line number is passed on for the caller.
        throw LinePlanError(error.line(), path + ": " + error.what());
    }
}

// A 64-bit FNV-1a hash over the supports in order, as 16 hex digits. It covers name, km, stagger
// and height, but not the extra columns, so a change in those alone leaves it the same.
std::string LinePlan::fingerprint() const
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&](std::string_view text) {
        for (char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
        // The NUL byte that ends each field.
        hash ^= 0u;
        // The end byte keeps field borders in the hash: "AB" then "C" differs from "A" then "BC".
        // XOR with 0 changes nothing, so the multiplication alone does its work.
        hash *= 1099511628211ull;
    };
    // A value that is not given is hashed as empty text, which still adds its end byte and so
    // differs from a 0.
    const auto addNumber = [&](double value) { add(std::isnan(value) ? std::string() : numberText(value)); };
    for (const PlanSupport& s : supports) {
        add(s.name);
        addNumber(s.km);
        addNumber(s.stagger);
        addNumber(s.height);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the last digit backwards, four bits at a time, so leading zeros stay.
    for (int k = 15; k >= 0; --k, hash >>= 4)
        out[static_cast<std::size_t>(k)] = digits[hash & 15];
    return out;
}

// Needs the supports in strict km order, as the reader ensures. With supports at 10.0, 10.5 and
// 11.0, km 10.5 gives index 1 and km 12 gives index 2; km 9.9 lies before the first and gives
// NO_INDEX.
std::size_t planSupportAtOrBefore(const LinePlan& plan, double km)
{
    const auto& s = plan.supports;
    // The first support past km in line order; the one before it is at or before km.
    const auto past = plan.fallingKm
                          ? std::partition_point(s.begin(), s.end(), [&](const PlanSupport& p) { return p.km >= km; })
                          : std::partition_point(s.begin(), s.end(), [&](const PlanSupport& p) { return p.km <= km; });
    return past == s.begin() ? NO_INDEX : static_cast<std::size_t>(past - s.begin()) - 1;
}

// These words go into the status column of the supports file, so changing one changes the file's
// format.
const char* supportStatusName(SupportStatus status)
{
    switch (status) {
    case SupportStatus::matched:
        return "matched";
    case SupportStatus::unseen:
        return "unseen";
    case SupportStatus::missing:
        return "missing";
    case SupportStatus::extra:
        return "extra";
    }
    return "?";
}

// ---------------------------------------------------------------- correction

KmCorrection::KmCorrection(std::vector<double> runKm, std::vector<double> planKm)
    : m_run(std::move(runKm)), m_plan(std::move(planKm))
{
    // The pairs must come in run order with no km repeated, as the slopes divide by differences
    // between them.
    if (m_run.size() != m_plan.size())
        throw std::invalid_argument("KmCorrection: as many run km as plan km are needed");
    const std::size_t n = m_run.size();
    // One pair gives a shift and no scale. The scales are still set to 1 because runKm divides by
    // them.
    if (n < 2) {
        m_scaleFirst = m_scaleLast = 1.0;
        return;
    }
    // The ends are extended by the scale over up to ten spans beside them:
    // one span's own scale carries the turning points' jitter.
    const std::size_t reach = std::min<std::size_t>(10, n - 1);
    // With 13 pairs the first scale is taken over pairs 0 to 10 and the last over pairs 2 to 12.
    // With 3 pairs both cover the whole list.
    m_scaleFirst = (m_plan[reach] - m_plan[0]) / (m_run[reach] - m_run[0]);
    m_scaleLast = (m_plan[n - 1] - m_plan[n - 1 - reach]) / (m_run[n - 1] - m_run[n - 1 - reach]);
}

// Serves both directions: planKm passes run to plan, runKm the lists swapped.
double KmCorrection::through(const std::vector<double>& from, const std::vector<double>& to, double slopeFirst,
                             double slopeLast, double x)
{
    const std::size_t n = from.size();
    // No pairs leave x as it is; one pair shifts it. With 10.000 paired to 10.020, x = 10.500
    // gives 10.520.
    if (n == 0)
        return x;
    if (n == 1)
        return to[0] + (x - from[0]);
    // The search needs to know which way from runs; falling km are searched with the comparison
    // reversed.
    const bool rising = from[1] > from[0];
    // The first matched support past x in run order.
    const auto past = rising ? std::upper_bound(from.begin(), from.end(), x)
                             : std::upper_bound(from.begin(), from.end(), x, std::greater<double>());
    return throughAt(from, to, slopeFirst, slopeLast, x, static_cast<std::size_t>(past - from.begin()));
}

// k is the number of pairs at or before x in run order, from 0 (before the first) to n (at or past
// the last).
double KmCorrection::throughAt(const std::vector<double>& from, const std::vector<double>& to, double slopeFirst,
                               double slopeLast, double x, std::size_t k)
{
    const std::size_t n = from.size();
    if (k == 0)
        return to[0] + (x - from[0]) * slopeFirst;
    if (k == n) {
        // At a pair's own km the paired value is returned as stored, so that rounding cannot move
        // a matched support off its plan km.
        if (x == from[n - 1])
            return to[n - 1];
        return to[n - 1] + (x - from[n - 1]) * slopeLast;
    }
    const double a = from[k - 1];
    const double b = from[k];
    if (x == a)
        return to[k - 1];
    // With 10.000 paired to 10.010 and 10.100 to 10.112 the slope is 1.02, so x = 10.050 gives
    // 10.010 + 0.050 * 1.02 = 10.061.
    return to[k - 1] + (x - a) * ((to[k] - to[k - 1]) / (b - a));
}

double KmCorrection::planKm(double runKm) const
{
    return through(m_run, m_plan, m_scaleFirst, m_scaleLast, runKm);
}

// Gives the same values as planKm for each sample, but carries the place among the pairs from one
// sample to the next instead of searching anew.
std::vector<double> KmCorrection::planKmAlong(const TrackPositions& positions, std::size_t samples) const
{
    std::vector<double> out(samples);
    const std::size_t n = m_run.size();
    // The direction test below reads the second pair, so shorter lists go through planKm.
    if (n < 2) {
        for (std::size_t i = 0; i < samples; ++i)
            out[i] = planKm(positions.km(i));
        return out;
    }
    const bool rising = m_run[1] > m_run[0];
    // Whether knot k lies past x in run order (upper_bound's test).
    const auto past = [&](std::size_t k, double x) { return rising ? x < m_run[k] : x > m_run[k]; };
    std::size_t k = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const double x = positions.km(i);
        // Moves on past the pairs at or before x; the loop after it moves back if a position
        // turned back, so k is right in either case.
        while (k < n && !past(k, x))
            ++k;
        while (k > 0 && past(k - 1, x))
            --k;
        out[i] = throughAt(m_run, m_plan, m_scaleFirst, m_scaleLast, x, k);
    }
    return out;
}

// The inverse of planKm, with the end scales inverted to match. The matcher uses it to find where
// the run would have recorded a plan support that has no turning point.
double KmCorrection::runKm(double planKm) const
{
    return through(m_plan, m_run, 1.0 / m_scaleFirst, 1.0 / m_scaleLast, planKm);
}

} // namespace railmeas
