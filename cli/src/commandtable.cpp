/*
 * Ties the command names to the functions that build the commands. No command is built until a
 * caller invokes a row's function, and the span stays valid for the whole run because the table is
 * static.
 */
#include "commandtable.h"

#include "channelcommand.h"
#include "comparecommand.h"
#include "distancecommand.h"
#include "mergecommand.h"
#include "reportcommand.h"
#include "segmentcommand.h"
#include "viewcommand.h"
#include "wearcommand.h"

namespace railmeas {

namespace {

// Stagger and height share one maker and differ in the channel kind, hence the lambdas. Flags left
// out of a row take the defaults of CommandEntry.
const CommandEntry COMMANDS[] = {
    {"stagger", [] { return makeChannelCommand(ChannelKind::stagger); }},
    {"height", [] { return makeChannelCommand(ChannelKind::height); }},
    {"segment", makeSegmentCommand},
    {"distances", makeDistanceCommand},
    {"wear", makeWearCommand},
    {"merge-summaries", makeMergeSummariesCommand, false},
    {"report", makeReportCommand, true, false, false},
    {"view", makeViewCommand, true, false, false},
    {"compare", makeCompareCommand, true, false},
};

} // namespace

std::span<const CommandEntry> commandTable()
{
    return COMMANDS;
}

} // namespace railmeas
