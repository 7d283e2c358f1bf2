#pragma once
// `railmeas stagger FILE...` and `railmeas height FILE...`: filters each
// channel and writes, beside it or into an output folder, the raw channel as
// text (for a .dat recording: NAME.csv) and the filtered channel
// (NAME_stagger_filtered.csv or NAME_height_filtered.csv), one value per
// line in the library's value format; for stagger also the turning points the
// filter cut at (NAME_turningpoints.csv). With positions along the track or
// limits, also the findings (NAME_findings.csv) and for stagger with
// positions the supports (NAME_supports.csv).

#include "channelsetup.h"
#include "command.h"
#include "filebatch.h"
#include "progress.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

// Processes the files one after the other, printing one summary line per
// file to report.out and one error line per failed file to standard error,
// and keeping every file's record in report. Returns
// the exit code: 0 when every file was processed, 1 when any failed.
// Throws UsageError (before touching any file) for rejected parameters or
// clashing outputs.
int runChannelCommand(const ChannelRequest& request, BatchReport& report);

// The `stagger` or `height` command of the command table.
std::unique_ptr<Command> makeChannelCommand(ChannelKind kind);

} // namespace railmeas
