/*
 * Walks a stretch of the feature list once and lets the scanner in use decide, feature by feature,
 * whether to go on, drop the feature or stop. scan owns the loop, and the subclasses supply the
 * decision in examine and carry what they have met from call to call in their fields. Joining
 * rewrites and merges faces and culling removes features, while the slanted-run and face-top
 * scanners leave the list as it is. Their answers are read from found and the remaining fields
 * once scan has returned.
 */
#include "ppwcscanners.h"

#include "ppwcpoint.h"

#include <algorithm>
#include <cmath>

namespace railmeas {

// ---------------------------------------------------------------- scan loop

bool FeaturesScanner::scan(Position begin, Position end)
{
    // found is cleared here and not in reset, so an override of reset need not deal with it.
    reset();
    found = false;
    Position it = begin;
    while (it != end) {
        // Advance before a removal, so that examine may ask to remove the
        // feature it looks at.
        const Position lastit = it;
        const int r = examine(it);
        ++it;
        // Erasing must leave it and end valid, as it does for list iterators.
        if (r == REMOVE)
            list.erase(lastit);
        else if (r != GO_ON)
            break;
    }
    return found;
}

int FeaturesScanner::examine(Position)
{
    return STOP;
}

// ---------------------------------------------------------------- joining vertical faces

double JoinVerticalFacesScanner::jointDeviation(const C_PPWCFeature& a, const C_PPWCFeature& b)
{
    // Points are compared by their place in the array, not by height.
    const bool aIsUpper = a.lowEnd() > b.lowEnd();
    const C_PPWCFeature& upper = aIsUpper ? a : b;
    const C_PPWCFeature& lower = aIsUpper ? b : a;
    const S_PPWCPoint& base = *lower.lowEnd();
    const S_PPWCPoint& top = *upper.highEnd();
    // Offsets are taken along y at equal height, not square to the chord. With base (0, 0) and top
    // (2, 10), k is 0.2, and a joint end at (1.5, 5) is off by 0.5.
    const double k = (top.y - base.y) / (top.z - base.z);
    const S_PPWCPoint& lowerTop = *lower.highEnd();
    const S_PPWCPoint& upperBottom = *upper.lowEnd();
    const double d1 = std::abs((lowerTop.y - base.y) - (lowerTop.z - base.z) * k);
    const double d2 = std::abs((upperBottom.y - base.y) - (upperBottom.z - base.z) * k);
    return std::max(d1, d2);
}

bool JoinVerticalFacesScanner::isVerticalFace(const C_PPWCFeature& f) const
{
    // A NaN slope compares false, so such a face does not count as vertical.
    return f.kind() == PPWC_FACE && std::abs(f.invSlope()) <= maxSlope;
}

void JoinVerticalFacesScanner::startRun(Position cur)
{
    if (!isVerticalFace(*cur))
        return;
    // The tag is set as soon as a run opens, so a vertical face that joins no other carries it
    // too.
    cur->setTag(tag);
    saved = cur;
    inRun = true;
}

int JoinVerticalFacesScanner::examine(Position cur)
{
    if (!inRun) {
        startRun(cur);
        return GO_ON;
    }
    if (!isVerticalFace(*cur)) {
        inRun = false;  // cur stays untagged; the next feature may open a run
        return GO_ON;
    }
    // When a joining test fails, cur opens a new run and the previous face stays in the list as it
    // is.
    if (std::abs(saved->gapZ(*cur)) > maxGap) {
        startRun(cur);
        return GO_ON;
    }
    const double js = saved->joinedInvSlope(*cur);
    // Two faces can each be steep enough and still be offset sideways, so the slope of the joined
    // face is tested as well.
    if (std::isnan(js) || std::abs(js) > maxSlope) {
        startRun(cur);
        return GO_ON;
    }
    if (maxDeviation < jointDeviation(*cur, *saved)) {
        startRun(cur);
        return GO_ON;
    }
    // Join: cur spans both faces in its own direction; the saved face goes.
    cur->merge(*saved, PPWC_FACE, tag);
    // The saved face may go only after merge has read it. It lies before cur, so the position held
    // by scan is unaffected, and saved must move on at once because its old position is dead.
    list.erase(saved);
    saved = cur;
    return GO_ON;
}

// ---------------------------------------------------------------- culling

int CullFeaturesScanner::examine(Position cur)
{
    const S_PPWCPoint& high = *cur->highEnd();
    const S_PPWCPoint& low = *cur->lowEnd();
    // Both ends must lie beyond yLimit: with yLimit 5, a feature with ends at y 6 and 4 stays.
    if (high.z <= zLimit && high.y >= yLimit && low.y >= yLimit)
        return REMOVE;
    return GO_ON;
}

// ---------------------------------------------------------------- slanted face run

bool SlantedFaceRunScanner::runFound() const
{
    return runEnd->lowEnd()->y >= runStart->highEnd()->y;
}

int SlantedFaceRunScanner::examine(Position cur)
{
    const bool isFace = cur->kind() == PPWC_FACE;
    const bool isRunFace = isFace && cur->tag() == PPWC_TAG_SLANTED_FACE && cur->yDescending();
    if (!inRun) {
        if (!isFace)
            return STOP;
        // minSlope is asked of the opening face only; later faces join on kind, tag and direction.
        if (isRunFace && std::abs(cur->invSlope()) > minSlope) {
            runStart = runEnd = cur;
            inRun = true;
            found = runFound();
        }
        return GO_ON;
    }
    if (isRunFace) {
        runEnd = cur;
        // Judged anew with each added face, so a run that starts out too short can still become
        // found.
        found = runFound();
        return GO_ON;
    }
    return STOP;
}

// ---------------------------------------------------------------- face top

namespace {

// The end with the smaller y; highEnd on a tie.
S_PPWCPoint* lowestYEnd(const C_PPWCFeature& f)
{
    S_PPWCPoint* low = f.lowEnd();
    S_PPWCPoint* high = f.highEnd();
    return low->y < high->y ? low : high;
}

} // namespace

S_PPWCPoint* FindFaceTopScanner::result() const
{
    return best != nullptr ? lowestYEnd(*best) : nullptr;
}

void FindFaceTopScanner::offer(const C_PPWCFeature& f)
{
    S_PPWCPoint* c = lowestYEnd(f);
    // Level points are turned away first, which keeps the division from a zero divisor. With limit
    // (0, 0) and maxSlope 0.5, an end at (3, 10) passes with 0.3 and one at (6, 10) fails with
    // 0.6. A refusal leaves the earlier choice standing.
    if (limit != nullptr && (c->z == limit->z || std::abs((c->y - limit->y) / (c->z - limit->z)) > maxSlope))
        return;
    // best points at the feature inside the list, so result must be called while that feature is
    // still there.
    best = &f;
    candidate = c;
    found = true;
}

int FindFaceTopScanner::examine(Position cur)
{
    if (cur->kind() != PPWC_FACE)
        return GO_ON;
    const bool curVertical = cur->tag() == PPWC_TAG_VERTICAL_FACE;
    // This also holds after refusals, so faces are offered until one is accepted.
    if (best == nullptr) {
        offer(*cur);
    } else {
        const bool bestVertical = best->tag() == PPWC_TAG_VERTICAL_FACE;
        if (curVertical != bestVertical) {
            if (curVertical)  // vertical faces are preferred to all others
                offer(*cur);
        } else if (candidate->y > std::min(cur->first()->y, cur->second()->y)) {
            offer(*cur);
        }
    }
    return GO_ON;
}

} // namespace railmeas
