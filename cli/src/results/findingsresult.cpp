/*
 * Looks for findings in one channel and, with a line plan and known positions, places them on the
 * plan. The channel's own table is built first; placing then works on that table and adds the
 * plan's findings. The list of kinds looked for is built alongside, and the counts follow it, so a
 * kind that was looked for but not found still shows 0.
 */
#include "findingsresult.h"

#include "clierrors.h"

namespace railmeas {

// Being wanted is not enough: there must also be positions, a line plan or at least one limit, or
// there is nothing to look for.
bool FindingsSetup::on() const
{
    const FindingLimits& l = limits;
    return wanted && (hasPositions() || linePlan || l.staggerLimit || l.heightMin || l.heightMax || l.gradientLimit || l.dropoutLength ||
           l.spanLimit);
}

FindingsResult findChannelFindings(const FindingsSetup& setup, const std::vector<double>& filtered,
                                   const std::vector<std::uint8_t>& measured,
                                   const std::vector<TurningPoint>& turningPoints, const std::string& unit,
                                   const std::string& input, const LineInputs& lineInputs)
{
    // Static, so the reference taken below stays valid when the setup has no positions.
    static const TrackPositions none;
    const TrackPositions& positions = setup.positions ? *setup.positions : none;
    // Per-sample positions are matched to samples by index, so the lengths must agree: 1000
    // samples with 999 positions is an error. Positions of another form skip this check.
    if (positions.isPerSample() && positions.size() != filtered.size())
        throw DataError(fileMessage(input, "has " + std::to_string(filtered.size()) + " samples, but --positions " +
                                               setup.positionsFile + " has " + std::to_string(positions.size()) +
                                               " positions; give the positions recorded with it"));
    FindingsResult result;
    result.table = findFindings(filtered, setup.limits, positions, unit, turningPoints, measured);
    result.limits = setup.limits;
    if (positions.isPerSample())
        result.positionsFile = setup.positionsFile;
    result.kinds = kindsLookedFor(setup.limits);
    // A plan without known positions is left out entirely: no plan fields are set and no plan
    // kinds are added.
    if (setup.linePlan && positions.known()) {
        result.linePlan = setup.linePlan;
        result.linePlanFile = setup.linePlanFile;
        result.matchDistanceM = setup.line.match.matchDistanceM;
        const std::vector<double> noHeights;
        const std::vector<double>& heights = lineInputs.heights ? *lineInputs.heights : noHeights;
        result.withHeights = lineInputs.heights != nullptr;
        // A height channel is placed through its stagger partner's supports.
        std::vector<Support> own;
        // The channel's own supports are set aside while the partner's stand in the table, and are
        // put back after placing.
        if (lineInputs.supports) {
            own = std::move(result.table.supports);
            result.table.supports = *lineInputs.supports;
        }
        // A copy, because tolerances that do not apply to this channel are switched off below; the
        // kinds added at the end read this copy, not the setup.
        LineFindingOptions options = setup.line;
        if (!result.withHeights)
            options.designHeightTolerance.reset();
        // A height channel has no stagger of its own to hold against the
        // design, nor turning points to miss: its stagger partner says those.
        if (lineInputs.supports) {
            options.designStaggerTolerance.reset();
            options.missingSupports = false;
        }
        result.line = placeFindingsOnPlan(*setup.linePlan, result.table, filtered, setup.limits, turningPoints,
                                          positions, measured, heights, options, unit);
        if (lineInputs.supports) {
            // The partner's supports as placing left them (the track not
            // measured before each in the plan's metres): the rows index them.
            result.partnerSupports = std::move(result.table.supports);
            // This must follow the move above, which saves the partner's supports before the slot
            // is overwritten.
            result.table.supports = std::move(own);
        }
        if (options.designStaggerTolerance && !lineInputs.supports)
            result.kinds.push_back(FindingKind::stagger_design);
        if (options.designHeightTolerance)
            result.kinds.push_back(FindingKind::height_design);
        if (options.missingSupports)
            result.kinds.push_back(FindingKind::support_missing);
    }
    return result;
}

// The kinds come out in the order of this table, whatever order the limits were set in; a kind
// without its limit is absent.
std::vector<FindingKind> kindsLookedFor(const FindingLimits& l)
{
    const std::pair<bool, FindingKind> looked[] = {
        {l.staggerLimit.has_value(), FindingKind::stagger},   {l.heightMin.has_value(), FindingKind::height_low},
        {l.heightMax.has_value(), FindingKind::height_high},  {l.gradientLimit.has_value(), FindingKind::gradient},
        {l.dropoutLength.has_value(), FindingKind::dropout},  {l.spanLimit.has_value(), FindingKind::span},
    };
    std::vector<FindingKind> kinds;
    for (const auto& [on, kind] : looked)
        if (on)
            kinds.push_back(kind);
    return kinds;
}

std::vector<std::pair<std::string, std::size_t>> supportCounts(const LineFindings& line)
{
    const SupportMatch& m = line.match;
    // Without a placement no support could be matched, so every row counts as extra: 12 rows give
    // extra 12 and zeros elsewhere.
    if (!line.placed)
        return {{"matched", 0}, {"unseen", 0}, {"missing", 0}, {"extra", m.rows.size()}};
    return {{"matched", m.matched}, {"unseen", m.unseen}, {"missing", m.missing}, {"extra", m.extra}};
}

// One pass over the rows per kind, in the order of the kinds; rows of a kind not in that list are
// not counted.
std::vector<std::pair<std::string, std::size_t>> findingCounts(const FindingsResult& result)
{
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const FindingKind kind : result.kinds) {
        std::size_t n = 0;
        for (const Finding& row : result.table.rows)
            n += row.kind == kind;
        counts.emplace_back(findingKindName(kind), n);
    }
    return counts;
}

} // namespace railmeas
