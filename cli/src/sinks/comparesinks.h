#pragma once
// The comparison of a recording's two runs as text, in the output folder,
// each file written under a temporary name and renamed when complete:
//  - NAME_changes.csv: a header
//    support,km,stagger_earlier,stagger_later,stagger_change[,height_earlier,height_later,height_change],status
//    (the height columns when both runs measured heights), then one row per
//    plan support measured by either run, in line order; empty where a run
//    did not measure it; status both, earlier only or later only;
//  - NAME_findings_compared.csv: a header change,run and the findings
//    file's own columns, then every finding of either run (change new, gone
//    or still; run earlier or later) and every change beyond a limit (change
//    changed, run both, kind stagger_change or height_change), in line order;
//  - for a wear scan NAME_wear_compared.csv: a header
//    side,maximum_wear_earlier,maximum_wear_later,maximum_wear_change,centre_wear_earlier,centre_wear_later,centre_wear_change,unit,beyond_limit
//    then one row per side (in mm; beyond_limit yes or no, empty without a
//    limit).

#include "compareresult.h"
#include "sink.h"

#include <string>
#include <vector>

namespace railmeas {

class CompareFilesSink final : public Sink<CompareResult>
{
public:
    // compared: the inputs whose recording both folders hold; the others
    // fail before any output, so none is planned for them.
    CompareFilesSink(std::string outputDir, std::vector<std::string> compared)
        : m_outputDir(std::move(outputDir)), m_compared(std::move(compared))
    {
    }
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void write(const CompareResult& result, FileRecord& record, Progress& progress) const override;

    // The files written for an input (a supports file), in writing order.
    std::vector<std::string> outputs(const std::string& input) const;

private:
    std::string m_outputDir;
    std::vector<std::string> m_compared;
};

} // namespace railmeas
