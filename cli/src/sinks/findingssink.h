#pragma once
// The findings of a channel as text, beside each input or in the output
// folder, each written under a temporary name and renamed when complete:
//  - NAME_findings.csv: a header
//    kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit
//    then one row per finding in order of its first sample (numbers in the
//    shortest text that reads back to the same double; empty where there is
//    no value: km columns without positions, the peak of a dropout);
//  - for stagger with positions NAME_supports.csv: a header
//    km,stagger,side,span_m, then one row per turning point (side left for a
//    negative stagger, right for a positive one; span_m empty for the first).
// Not written to standard output, which takes the one filtered channel.

#include "channelresult.h"
#include "sink.h"

#include <string>
#include <vector>

namespace railmeas {

class FindingsTextSink final : public Sink<ChannelResult>
{
public:
    FindingsTextSink(ChannelKind kind, std::string outputDir, const FindingsSetup& setup)
        : m_outputDir(std::move(outputDir)), m_supports(kind == ChannelKind::stagger && setup.hasPositions())
    {
    }
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void write(const ChannelResult& result, FileRecord& record, Progress& progress) const override;

    // The files written for an input, in writing order.
    std::vector<std::string> outputs(const std::string& input) const;

private:
    std::string m_outputDir;
    bool m_supports;
};

} // namespace railmeas
