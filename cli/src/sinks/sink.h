#pragma once
// The one shape of every output of the tool: a sink takes the result of one
// input and writes it. It knows no command: a command computes a result and
// hands it to the sinks the call chose (commands/runsinks.h); a new output
// is a new sink, offered by the commands whose result it takes.
//
// One sink serves a whole call: plan() once before any file is touched,
// then check() and write() for every input, possibly from several threads
// at once (--jobs), so write() keeps no state of its own beyond what it
// guards itself; finish() once after the last input.

#include "filerecord.h"
#include "outputplan.h"
#include "progress.h"

#include <string>
#include <vector>

namespace railmeas {

struct BatchReport;

template <typename Result>
class Sink
{
public:
    virtual ~Sink() = default;

    // Plans every file the sink would write for the inputs, in writing
    // order (what --dry-run shows): UsageError when one would replace an
    // input or another output of the call.
    virtual void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const = 0;
    // Refuses one input before its result is computed (DataError fails that
    // file alone).
    virtual void check(const std::string& /*input*/) const {}
    // Writes the result; appends the files written to record.outputs, in
    // writing order. DataError fails the file.
    virtual void write(const Result& result, FileRecord& record, Progress& progress) const = 0;
    // After the last input: outputs over the whole call.
    virtual void finish(const BatchReport& /*report*/) const {}
};

} // namespace railmeas
