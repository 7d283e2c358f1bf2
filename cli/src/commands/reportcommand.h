#pragma once
// `railmeas report FILE|FOLDER... --output NIGHT.html`: every stagger and
// height recording of a night filtered once, its findings found, and one
// self-contained page written from them (reportpage.h); with --wear also the
// wear of power-rail scans.

#include "channelsetup.h"
#include "channelfilter.h"
#include "command.h"
#include "filebatch.h"
#include "findings.h"
#include "nightoptions.h"
#include "runcomparison.h"
#include "wearresult.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

// The night's recordings and how they are taken, and the report's own.
struct ReportRequest : NightOptions
{
    std::vector<std::string> wearFiles;    // --wear: power-rail scans
    WearSide wearSide = WearSide::both;
    std::optional<double> wearLimit;     // mm
    std::string output;                  // the page
    std::string outputDir;               // also the channel commands' result files, when given
    std::string title;                   // --title; empty: the name of the folder given
    std::string earlier;                 // --earlier: an earlier night's result folder, compared with outputDir
    bool earlierTrees = false;           // --recursive: the folders' trees compared
    ChangeLimits changeLimits;           // of the comparison with --earlier
    std::vector<std::string> given;      // the inputs as given, before folders are expanded
};

int runReportCommand(const ReportRequest& request, BatchReport& report);

std::unique_ptr<Command> makeReportCommand();

} // namespace railmeas
