#pragma once
// What one input of a call gave, as a structured record: the line printed
// for a person and a row of a machine-readable summary are both made from
// it, so the two never tell different stories.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace railmeas {

enum class FileStatus
{
    done,
    failed,
};

// "done" or "failed".
const char* statusName(FileStatus status);

// A result with its unit ("" for a pure number or a count).
struct NamedValue
{
    std::string name;
    double value = 0;
    std::string unit;
};

struct FileRecord
{
    std::string input;
    std::vector<std::string> outputs; // in writing order
    FileStatus status = FileStatus::done;
    std::string message; // failed: the one line naming the file, what was found and the likely cause
    // done: what the result shows of a likely wrong choice (the closed
    // segmentation of an open scan, say), naming the option to change; empty
    // otherwise. The summary's "note".
    std::string note;

    // Counts that apply to the command (empty where they do not).
    std::optional<std::size_t> samplesIn;    // samples, points or line pieces read
    std::optional<std::size_t> skippedHeaderRows;
    std::optional<std::size_t> rejected;     // out of the plausible range
    std::optional<std::size_t> nanIn;        // missing in the input
    std::optional<std::size_t> nanOut;       // missing in the result
    std::optional<std::size_t> turningPoints;
    // Findings along the track per kind looked for, in the findings' kind
    // order ("stagger", "dropout", ...); empty when none were looked for.
    std::vector<std::pair<std::string, std::size_t>> findings;
    // Along a line plan: its fingerprint (empty: none), whether it fits the
    // run, the supports per status ("matched", "unseen", "missing",
    // "extra") and the largest km correction at a matched support.
    std::string linePlan;
    bool linePlanFits = false;
    // A plan that does not fit: how many turning points the matching could
    // take for supports at best, of how many.
    std::size_t linePlanBestMatched = 0;
    std::size_t linePlanTurningPoints = 0;
    std::vector<std::pair<std::string, std::size_t>> supports;
    std::optional<double> largestKmCorrectionM;

    // Over the result's valid values, in unit.
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> mean;
    std::string unit;

    // Further results, in the order a person reads them.
    std::vector<NamedValue> values;

    // The value named name, or nullptr.
    const NamedValue* find(const std::string& name) const;
};

// The outputs joined with ", ".
std::string joinedOutputs(const FileRecord& record);
std::string joined(const std::vector<std::string>& parts);

// "1 sample", "2 samples"; plural defaults to singular + "s".
std::string counted(std::size_t n, const std::string& singular, const std::string& plural = "");

// " (header rows skipped: N)" when the input began with header rows, else "".
std::string headerRowsNote(const FileRecord& record);

// A number as the library writes values (six significant digits).
std::string valueText(double value);

// A value for a person: the library's value text, then the unit ("-0" is
// shown as "0").
std::string withUnit(double value, const std::string& unit);

} // namespace railmeas
