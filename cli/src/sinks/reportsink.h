#pragma once
// The night's report as a sink: every recording's channel result and the
// findings along it, and every wear scan's result, boiled down as they come
// (so that no recording's samples are kept), then one page written under a
// temporary name and renamed when the last input is done.

#include "channelresult.h"
#include "findings.h"
#include "reportpage.h"
#include "sink.h"
#include "wearresult.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

// One input of the report: a recording with its findings, or a wear scan.
struct ReportedInput
{
    std::string name;                       // as the page names it
    const ChannelResult* channel = nullptr; // with its positions and findings
    const FindingLimits* limits = nullptr;  // the findings were found against
    const WearResult* wear = nullptr;
};

// What the page states beyond its inputs.
struct ReportPageSettings
{
    std::string title;
    std::vector<ReportSetting> parameters; // every parameter and limit used, grouped by where it applies
    std::optional<double> wearLimitMm;
    // With an earlier night: its comparison with this night's result files,
    // made once they are all written (from finish).
    std::function<ReportSinceEarlier()> sinceEarlier;
};

// The night's findings file beside the page: NIGHT_findings.csv for NIGHT.html.
std::string nightFindingsPath(const std::string& page);

class ReportSink final : public Sink<ReportedInput>
{
public:
    ReportSink(std::string output, ReportPageSettings settings);

    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    // Thread safe: inputs processed side by side each add their own part.
    void write(const ReportedInput& input, FileRecord& record, Progress& progress) const override;
    // Writes the night's findings file and then the page: the inputs in the
    // call's order, the failed ones named.
    void finish(const BatchReport& report) const override;

    const std::string& output() const { return m_output; }

private:
    std::string m_output;
    std::string m_findingsOutput;
    ReportPageSettings m_settings;
    mutable std::mutex m_lock;
    mutable std::map<std::string, ReportRecording> m_recordings; // by input
    mutable std::map<std::string, std::string> m_findingsHeaders; // by input: of its findings file
    mutable std::map<std::string, std::vector<ReportWear>> m_wear;
};

// The limits of a kind's findings as the page lists and draws them.
std::vector<ReportSetting> reportLimits(ChannelKind kind, const FindingLimits& limits, const std::string& unit);

// A finding as the page shows it: with the numbers of the findings file.
ReportFinding reportFinding(const Finding& exact);

// The time now, UTC, as the page states it: "2027-01-01T02:00:00Z".
std::string reportTimeNow();

} // namespace railmeas
