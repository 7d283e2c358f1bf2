/*
 * Finds edges, faces, arches, monotone runs and tails in a stretch of profile points. Apart from
 * the tail, which is tied to its first point, each search grows a run point by point; a point that
 * does not fit ends the search if the run is already large enough, and otherwise makes a new run
 * begin. The drivers call find again from the end of the previous feature, either appending the
 * results or filling the room between features already listed. Options have to be set before a
 * search, because find reads its limits from the finder's own copy. Features refer to points of
 * the caller's array.
 */
#include "ppwcfinders.h"

#include "diagnostics.h"
#include "ppwcprimitives.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace railmeas {

namespace {

// Stands for the slope or ratio of a chord without height. Being finite, it gives 0 and not NaN
// when the arch finder multiplies it by a height step of zero.
const double LARGEST = std::numeric_limits<double>::max();

// A height step larger than this across missing points separates face runs.
constexpr double FACE_MAX_Z_STEP = 0.001;
// The arch finder counts a deviation up to this as none.
constexpr double ARCH_NO_DEVIATION = 0.0001;

// Both pointers must belong to one array, since their order there decides the direction. Equal
// pointers give 1.
int walkingDirection(const S_PPWCPoint* from, const S_PPWCPoint* to)
{
    return to >= from ? 1 : -1;
}

// The next point with a value after p towards to; none once p is to.
S_PPWCPoint* nextPoint(S_PPWCPoint* p, S_PPWCPoint* to, int dir)
{
    return ppwc::nextValidPoint(p, to, dir, 0);
}

// False as soon as a missing point was skipped between the two, which is how the finders tell a
// real break in the profile from a steep step between neighbours.
bool adjacent(const S_PPWCPoint* a, const S_PPWCPoint* b)
{
    return a - b == 1 || b - a == 1;
}

// True when a search that started at start and found a feature ending at
// end has moved on towards limit (end lies after start, at most at limit).
// Stopping otherwise bounds every search by the length of its stretch.
bool carriesForward(const S_PPWCPoint* start, const S_PPWCPoint* end, const S_PPWCPoint* limit)
{
    if (end == nullptr)
        return false;
    // With start at index 10 and limit at 50, an end at 10 is refused and 11 to 50 pass; with
    // limit at 2, the ends 9 down to 2 pass.
    if (limit >= start)
        return end > start && end <= limit;
    return end < start && end >= limit;
}

// A run of the face and the arch finder: its start, its last accepted
// point, the running mean of its points, their number and its height.
struct MeanRun
{
    explicit MeanRun(S_PPWCPoint* p) { restartAt(p); }

    void restartAt(S_PPWCPoint* p)
    {
        start = last = p;
        center = *p;
        n = 1;
        len = 0.0;
    }
    // Takes p (dz above the start) into the mean and returns the lateral
    // value, at the mean's height, of the chord from the start to p.
    double addToMean(const S_PPWCPoint* p, double dz)
    {
        // n is still the count without p here, and accept raises it later. The mean already
        // contains p on return, so a run that refuses p must be restarted or given up, not
        // continued.
        center.z = (center.z * n + p->z) / (n + 1);
        center.y = (center.y * n + p->y) / (n + 1);
        // For the points (y, z) = (0, 0), (0.13, 1), (0.2, 2) the mean is (0.11, 1) and the chord
        // has y = 0.1 at that height, so the two differ by 0.01.
        return start->y + (center.z - start->z) * (p->y - start->y) / dz;
    }
    void accept(S_PPWCPoint* p, double dz)
    {
        last = p;
        len = std::abs(dz);
        ++n;
    }

    S_PPWCPoint* start;
    S_PPWCPoint* last;
    S_PPWCPoint center;
    // Number of points in the mean, the start included; the finders also use it to hold back their
    // tests while a run is short.
    int n;
    double len;
};

} // namespace

// ---------------------------------------------------------------- base and drivers

bool C_PPWCFeatureFinder::find(S_PPWCPoint*, S_PPWCPoint*, C_PPWCFeature&) const
{
    return false;
}

void C_PPWCFeatureFinder::copyOptions(const S_PPWCFOpts& opts)
{
    // Each find reads only the record of its own kind, so options of another kind would leave it
    // without meaningful limits.
    RAILMEAS_REQUIRE(opts.header.kind == kind);
    options = opts;
}

int C_PPWCFeatureFinder::findInGaps(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeatureList& list) const
{
    int count = 0;
    C_PPWCFeatureList::iterator cur = list.begin();
    S_PPWCPoint* seg = from;
    while (!(cur == list.end() && seg == to)) {
        S_PPWCPoint* gapStart = seg;
        // With one listed feature from index 40 to 60 in a stretch from 0 to 100, the gaps
        // searched are 0 to 40 and 60 to 100. A gap shares its end points with the features beside
        // it.
        S_PPWCPoint* gapEnd = cur == list.end() ? to : cur->first();
        C_PPWCFeature f;
        while (find(gapStart, gapEnd, f) && carriesForward(gapStart, f.second(), gapEnd)) {
            // New features go in front of cur, which stays on the feature closing the gap, so they
            // come out in walking order and are not visited as gap borders in this call.
            list.insertBefore(cur, f);
            gapStart = f.second();
            ++count;
        }
        if (cur != list.end()) {
            seg = cur->second();
            ++cur;
        } else {
            seg = to;
        }
    }
    return count;
}

int C_PPWCFeatureFinder::findAll(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeatureList& list) const
{
    int count = 0;
    S_PPWCPoint* start = from;
    C_PPWCFeature f;
    while (find(start, to, f) && carriesForward(start, f.second(), to)) {
        list.add(f);
        start = f.second();
        ++count;
    }
    return count;
}

int findFeatures(const std::vector<const S_PPWCFOpts*>& optionSets, S_PPWCPoint* from, S_PPWCPoint* to,
                 C_PPWCFeatureList& list)
{
    C_PPWCFindEdge edgeFinder;
    C_PPWCFindFace faceFinder;
    C_PPWCFindArch archFinder;
    C_PPWCFindMonotone monoFinder;
    int count = 0;
    // All records work on the same list, so what an earlier record found splits the stretch for
    // the later ones. Changing the order of the records can change the result.
    for (const S_PPWCFOpts* opts : optionSets) {
        if (opts == nullptr)
            continue;
        switch (opts->header.kind) {
        case PPWC_EDGE:
            edgeFinder.setOptions(*opts);
            count += edgeFinder.findInGaps(from, to, list);
            break;
        case PPWC_FACE:
            faceFinder.setOptions(*opts);
            count += faceFinder.findInGaps(from, to, list);
            break;
        case PPWC_ARCH:
            archFinder.setOptions(*opts);
            count += archFinder.findInGaps(from, to, list);
            break;
        case PPWC_MONOTONE:
            monoFinder.setOptions(*opts);
            count += monoFinder.findInGaps(from, to, list);
            break;
        default:
            break;
        }
    }
    return count;
}

void buildFinderOptionSets(const S_PPWCOpts& o, S_PPWCFOpts (&edgeOpts)[2], S_PPWCFOpts (&faceOpts)[4])
{
    // Lateral width per height: with the default options 0.003 / 0.0005 = 6, and the short edge is
    // given half of it, 3. The slanted face below takes the same 6 as its slope limit.
    const double edgeRatio = o.edgeMinLength / o.edgeMaxRise;
    edgeOpts[0].edge.init(o.edgeMinLength, edgeRatio, 1.0, o.edgeMinLength, PPWC_TAG_LONG_EDGE);
    edgeOpts[1].edge.init(o.shortEdgeMinLength, edgeRatio / 2, 1.0, o.edgeMinLength, PPWC_TAG_SHORT_EDGE);
    faceOpts[0].face.init(o.faceMaxDeviation, o.vertFaceMaxSlope, o.faceMinLength, PPWC_TAG_VERTICAL_FACE);
    faceOpts[1].face.init(o.faceMaxDeviation, edgeRatio, o.faceMinLength, PPWC_TAG_SLANTED_FACE);
    // A copy, tag included, so faceOpts[0] must be filled before this line.
    faceOpts[2] = faceOpts[0];
    faceOpts[3].face.init(o.faceMaxDeviation, 0.5, o.faceMinLength, PPWC_TAG_SLANTED_FACE);
}

// ---------------------------------------------------------------- edge

bool C_PPWCFindEdge::find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const
{
    RAILMEAS_REQUIRE(from != nullptr && to != nullptr);
    if (from == to)
        return false;
    const S_PPWCEdgeOpts& o = options.edge;
    const int dir = walkingDirection(from, to);
    // The sign turns with the walking direction, so the same lateral shape is accepted whichever
    // way it is walked. With direction 1, y may not rise above the start when walking up and may
    // not fall below it when walking down.
    const double sense = dir > 0 ? o.direction : -o.direction;
    S_PPWCPoint* start = from;
    S_PPWCPoint* last = from;
    double len = 0.0;
    double floor = 0.0;
    for (S_PPWCPoint* p = nextPoint(from, to, dir); p != nullptr; p = nextPoint(last, to, dir)) {
        const double dy = p->y - start->y;
        const double dz = std::abs(p->z - start->z);
        const double ratio = dz == 0.0 ? LARGEST : std::abs(dy) / dz;
        if (ratio < o.minRatio || sense * dy > 0 || ratio < floor) {
            if (len >= o.minLength)
                break;
            // New run at p; len and floor carry over (len is below the minimum).
            start = last = p;
        } else {
            len = std::abs(dy);
            last = p;
            // From lockLength on, the chord may only stay as flat or become flatter. After a point
            // with dy 0.004 and dz 0.0005 (ratio 8), one with dy 0.005 and dz 0.001 (ratio 5) ends
            // the run even if minRatio is 3.
            if (len >= o.lockLength)
                floor = ratio;
        }
    }
    if (!(len >= o.minLength))
        return false;
    feature.set(start, last, PPWC_EDGE, o.tag);
    return true;
}

// ---------------------------------------------------------------- face

bool C_PPWCFindFace::find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const
{
    RAILMEAS_REQUIRE(from != nullptr && to != nullptr);
    if (from == to)
        return false;
    const S_PPWCFaceOpts& o = options.face;
    const int dir = walkingDirection(from, to);
    MeanRun run(from);
    const auto qualifies = [&] {
        // The slope is tested as a negated comparison because a run of one point gives 0/0, a NaN,
        // which must not count as too steep a slope; with minLength 0 such a run qualifies.
        return run.len >= o.minLength
               && !(std::abs((run.last->y - run.start->y) / (run.last->z - run.start->z)) > o.maxSlope);
    };
    S_PPWCPoint* p = nextPoint(from, to, dir);
    while (p != nullptr) {
        const double dz = p->z - run.start->z;
        // A point level with the start has no chord slope, so it is kept away from the division in
        // addToMean. A larger height step between direct neighbours is no break.
        if (dz == 0.0 || (!adjacent(p, run.last) && std::abs(p->z - run.last->z) > FACE_MAX_Z_STEP)) {
            if (qualifies())
                break;
            run.restartAt(p);
            p = nextPoint(p, to, dir);
            continue;
        }
        const double chordY = run.addToMean(p, dz);
        // The slope counts from the fifth point on, because n is 4 when that point is examined;
        // over the first few points small lateral errors would weigh too much. The deviation is
        // tested at once.
        const bool refused = (run.n >= 4 && std::abs((p->y - run.start->y) / dz) > o.maxSlope)
                             || std::abs(chordY - run.center.y) > o.maxDeviation;
        if (refused) {
            if (qualifies())
                break;
            if (run.n == 1) {
                // A run of its start alone refuses p only through rounding
                // (the mean of two points lies on their chord); restarting at
                // the start would refuse p for ever, so p begins the next run.
                run.restartAt(p);
                p = nextPoint(p, to, dir);
            } else {
                run.restartAt(run.last);  // p is examined again against the new run
            }
            continue;
        }
        run.accept(p, dz);
        p = nextPoint(p, to, dir);
    }
    if (!qualifies())
        return false;
    feature.set(run.start, run.last, PPWC_FACE, o.tag);
    return true;
}

// ---------------------------------------------------------------- arch

bool C_PPWCFindArch::find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const
{
    RAILMEAS_REQUIRE(from != nullptr && to != nullptr);
    if (from == to)
        return false;
    const S_PPWCArchOpts& o = options.arch;
    const int dir = walkingDirection(from, to);
    MeanRun run(from);
    double slope = 0.0;
    double dev = 0.0;
    int side = 0;
    double lastDeviation = 0.0;
    int lastArchSgn = 0;
    double lastSlope = 0.0;
    S_PPWCPoint* p = nextPoint(from, to, dir);
    while (p != nullptr) {
        // Kept from before p is examined, so that after a refusal the final test judges the run
        // without the refused point.
        lastDeviation = dev;
        lastArchSgn = side;
        lastSlope = slope;
        const double dz = p->z - run.start->z;
        slope = dz == 0.0 ? LARGEST : (p->y - run.start->y) / dz;
        const double chordY = run.addToMean(p, dz);
        // The chord from the start to last, prolonged to p's height. For y = z * z at z = 0 to 3
        // the chord slope is 3, so 12 is predicted at z = 4; the real 16 lies on the side of the
        // positive deviation, and the arch goes on.
        const double predY = run.last->y + (p->z - run.last->z) * lastSlope;
        dev = chordY - run.center.y;
        if (std::abs(dev) <= ARCH_NO_DEVIATION)
            dev = 0.0;
        side = dev > 0 ? 1 : (dev < 0 ? -1 : 0);
        // A side of 0 contradicts neither bulge nor the previous side, and a bulge of 0 admits
        // arches to both sides.
        const bool refused = run.n >= 4
                             && (std::abs(slope) > o.maxSlope || std::abs(dev) > o.maxDeviation
                                 || side * o.bulge < 0 || side * lastArchSgn < 0
                                 || (p->y - predY) * lastArchSgn < 0);
        if (refused) {
            if (run.len >= o.minLength)
                break;
            // New run at last (slope and dev keep their values); p is
            // examined again, and a run of fewer than four points accepts it.
            side = 0;
            run.restartAt(run.last);
            continue;
        }
        run.accept(p, dz);
        p = nextPoint(p, to, dir);
    }
    const bool found = run.len >= o.minLength && std::abs(lastSlope) <= o.maxSlope
                       && std::abs(lastDeviation) <= o.maxDeviation && lastDeviation * lastArchSgn >= 0
                       && o.bulge * lastArchSgn >= 0;
    if (!found)
        return false;
    feature.set(run.start, run.last, PPWC_ARCH, o.tag);
    return true;
}

// ---------------------------------------------------------------- monotone

bool C_PPWCFindMonotone::find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const
{
    RAILMEAS_REQUIRE(from != nullptr && to != nullptr);
    if (from == to)
        return false;
    const S_PPWCMonoOpts& o = options.mono;
    const int dir = walkingDirection(from, to);
    S_PPWCPoint* start = from;
    S_PPWCPoint* prev = from;
    S_PPWCPoint* end = from;
    int sense = 0;
    double height = 0.0;
    for (S_PPWCPoint* p = nextPoint(from, to, dir); p != nullptr; p = nextPoint(prev, to, dir)) {
        const double dy = p->y - prev->y;
        // The allowance grows with the run and is 0 at its start. With backTolerance 0.1 and 0.02
        // covered so far, a step back of 0.002 is tolerated and one of 0.003 breaks the run. It
        // applies to each step singly, not to their sum.
        const double tol = o.backTolerance * std::abs(prev->y - start->y);
        const bool broken = (!adjacent(p, prev) && std::abs(p->z - prev->z) > o.maxZJump)
                            || dy * o.direction < -tol || dy * sense < -tol;
        if (broken) {
            if (height >= o.minHeight)
                break;
            start = prev = end = p;
            sense = 0;
        } else {
            sense = p->y > start->y ? 1 : -1;
            prev = p;
            // A tolerated step back moves prev but not end, so a run does not finish on a point
            // where y was going back.
            if (dy * sense >= 0)
                end = p;
        }
        height = std::abs(end->z - start->z);
    }
    if (!(height >= o.minHeight))
        return false;
    feature.set(start, end, PPWC_MONOTONE, o.tag);
    return true;
}

// ---------------------------------------------------------------- tail

bool C_PPWCFindTail::find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const
{
    RAILMEAS_REQUIRE(from != nullptr && to != nullptr);
    const S_PPWCTailOpts& o = options.tail;
    // When from equals to, the tail consists of this one point and the search succeeds.
    S_PPWCPoint* last = from;
    if (from != to) {
        const int dir = walkingDirection(from, to);
        double minY = from->y;
        double maxY = from->y;
        for (S_PPWCPoint* p = nextPoint(from, to, dir); p != nullptr; p = nextPoint(last, to, dir)) {
            // Tested before the box, so a point beyond the break cannot make the tail fail. A big
            // step between direct neighbours is left to the box limits.
            if (!adjacent(p, last) && (std::abs(p->z - last->z) > o.maxZJump || std::abs(p->y - last->y) > o.maxYJump))
                break;  // the profile breaks off: the tail ends at last
            maxY = std::max(maxY, p->y);
            minY = std::min(minY, p->y);
            // The width spans both sides of the start: points at -0.0006 and +0.0006 from it make
            // 0.0012 and fail a maxWidth of 0.001, though each alone would pass.
            if (maxY - minY > o.maxWidth)
                return false;
            if (std::abs(p->z - from->z) > o.maxHeight)
                return false;
            last = p;
        }
    }
    feature.set(from, last, PPWC_TAIL, o.tag);
    return true;
}

} // namespace railmeas
