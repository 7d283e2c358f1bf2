#pragma once
// The findings of a channel as text, beside each input or in the output
// folder, each written under a temporary name and renamed when complete:
//  - NAME_findings.csv: a header
//    kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit
//    then one row per finding in order of its first sample, the numbers as
//    people read them (findingRow: km and lengths to the millimetre, a peak
//    as its sample reads, a gradient in the call's digits; empty where there
//    is no value: km columns without positions, the peak of a dropout);
//  - for stagger with positions NAME_supports.csv: a header
//    km,stagger,side,span_m,unmeasured_m,turning_point, then one row per
//    turning point (side left for a negative stagger, right for a positive
//    one; span_m and unmeasured_m empty for the first; turning_point
//    "support", or "dropout_edge" for one in or next to a dropout).
// Not written to standard output, which takes the one filtered channel.

#include "channelresult.h"
#include "sink.h"

#include <string>
#include <vector>

namespace railmeas {

// The header of a result's findings file, and the row of its finding k
// (without the line end), as NAME_findings.csv holds them: along a line plan
// with the supports before and after. The night's report carries the same.
std::string findingsFileHeader(const FindingsResult& found);
void appendFindingsFileRow(std::string& out, const FindingsResult& found, std::size_t k, ValueDigits digits);

class FindingsTextSink final : public Sink<ChannelResult>
{
public:
    FindingsTextSink(ChannelKind kind, std::string outputDir, const FindingsSetup& setup, ValueDigits digits = {})
        : m_outputDir(std::move(outputDir)), m_supports(kind == ChannelKind::stagger && setup.hasPositions()),
          m_digits(digits)
    {
    }
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void write(const ChannelResult& result, FileRecord& record, Progress& progress) const override;

    // The files written for an input, in writing order.
    std::vector<std::string> outputs(const std::string& input) const;

private:
    std::string m_outputDir;
    bool m_supports;
    ValueDigits m_digits; // of the computed numbers (a gradient's peak)
};

} // namespace railmeas
