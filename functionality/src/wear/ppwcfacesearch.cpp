// Face, edge and hook search of the power-rail wear calculator: the main
// face in the face window, its top, its bottom extended along the face line,
// and the edge point where the face region ends below.

#include "powerprofilewearcalculator.h"
#include "ppwcfinders.h"
#include "ppwcscanners.h"

#include <cmath>
#include <optional>

namespace railmeas {

namespace {

using FeatureIt = C_PPWCFeatureList::iterator;

// Largest height gap across which two aligned vertical faces are joined.
constexpr double JOIN_MAX_GAP = 0.001;
// Fixed options of the hook search.
constexpr double HOOK_MAX_Z_JUMP = 0.001;
constexpr double HOOK_BACK_TOLERANCE = 0.2;
constexpr double TAIL_MAX_JUMP = 0.002;

bool isFace(const C_PPWCFeature& f)
{
    return f.kind() == PPWC_FACE;
}

bool isVerticalFace(const C_PPWCFeature& f)
{
    return f.kind() == PPWC_FACE && f.tag() == PPWC_TAG_VERTICAL_FACE;
}

// The end of a face with the smaller y (second on a tie).
S_PPWCPoint* facePointOf(const C_PPWCFeature& face)
{
    return face.first()->y < face.second()->y ? face.first() : face.second();
}

} // namespace

void C_PowerProfileWearCalculator::compute()
{
    if (featuresComputed && resultsComputed)
        return;
    // Done before searching: a profile without a face is not searched again.
    featuresComputed = true;
    resultsComputed = true;

    extFaceBottom.set(S_PPWCPoint());
    edgePoint = nullptr;
    faceTop.set(nullptr);
    faceTopCoords.set(S_PPWCPoint());

    findFaceFeatures(nullptr, nullptr);
    C_PPWCFeature* found = mainFace(features);
    if (found == nullptr)
        return;
    // A copy: the edge search may append a hook to a full list, which reuses
    // the oldest node, and that may be the main face's.
    const C_PPWCFeature face = *found;
    S_PPWCPoint* facePoint = facePointOf(face);

    edgePoint = findEdgePoint(found);
    findTopFaces(edgePoint, facePoint, nullptr, nullptr);
    S_PPWCPoint* top = findFaceTop(facePoint, options.maxFaceSlope);

    S_PPWCPoint bottom = *facePoint;
    const S_PPWCPoint* low = face.lowEnd();
    if (top != nullptr && face.tag() == PPWC_TAG_VERTICAL_FACE && low->z < facePoint->z && top->z != facePoint->z) {
        // The point at the face's bottom height on the line through top and facePoint.
        bottom.z = low->z;
        bottom.y = facePoint->y + (bottom.z - facePoint->z) * (top->y - facePoint->y) / (top->z - facePoint->z);
    }
    extFaceBottom.set(bottom);
    faceTop.set(top);
    faceTopCoords.set(top != nullptr ? *top : S_PPWCPoint());
}

void C_PowerProfileWearCalculator::findFaceFeatures(S_PPWCPoint* from, S_PPWCPoint* to)
{
    if (featuresFound)
        return;
    features.clear();
    featuresFound = true;
    if (from == nullptr || to == nullptr) {
        S_PPWCPoint* top = nullptr;
        to = windowPoints(faceZLow, faceZLow + faceZSpan, &top);
        from = top;
        if (from == nullptr || to == nullptr)
            return;  // the window lies wholly above or below the profile
    }
    // Walking down: vertical faces, then slanted faces, long and short edges.
    findFeatures(featureOpts, from, to, features);
    JoinVerticalFacesScanner join(features, faceOpts[0].face.maxSlope, faceOpts[0].face.maxDeviation, JOIN_MAX_GAP,
                                  PPWC_TAG_VERTICAL_FACE);
    join.scan(features.begin(), features.end());
}

C_PPWCFeature* C_PowerProfileWearCalculator::mainFace(C_PPWCFeatureList& list)
{
    C_PPWCFeature* best = nullptr;
    double bestY = 0.0;
    for (C_PPWCFeature& f : list) {
        if (!isFace(f))
            continue;
        // Both ends, first then second; an equal value wins too, so the
        // later face wins a tie.
        for (const S_PPWCPoint* end : {f.first(), f.second()}) {
            if (best == nullptr || end->y <= bestY) {
                best = &f;
                bestY = end->y;
            }
        }
    }
    return best;
}

namespace {

// The main face's place in the list and the last vertical face before it
// (the list's end when there is none).
struct FacePlace
{
    FeatureIt face;
    FeatureIt lastVerticalFace;
};

FacePlace placeOf(C_PPWCFeatureList& features, const C_PPWCFeature* face)
{
    const FeatureIt listEnd = features.end();
    FacePlace place{features.begin(), listEnd};
    for (; place.face != listEnd && &*place.face != face; ++place.face) {
        if (isVerticalFace(*place.face))
            place.lastVerticalFace = place.face;
    }
    return place;
}

// A wide edge from the main face on: the first edge whose signed lateral
// extent reaches minLength. Edges found walking down move towards larger y,
// so their signed extent is never positive and this never chooses one; the
// test is kept as it stands so that the order of the search stays the
// established one.
S_PPWCPoint* wideEdge(FeatureIt from, FeatureIt listEnd, double minLength)
{
    for (FeatureIt it = from; it != listEnd; ++it) {
        if (it->kind() == PPWC_EDGE && it->yExtent() >= minLength)
            return it->first();
    }
    return nullptr;
}

// An edge directly after a face, from the main face on. Without one the walk
// reaches the list's end, and lastVerticalFace is the last vertical face of
// the whole list.
S_PPWCPoint* edgeAfterFace(FeatureIt from, FeatureIt listEnd, FeatureIt& lastVerticalFace)
{
    const C_PPWCFeature* previous = nullptr;
    for (FeatureIt it = from; it != listEnd; ++it) {
        if (isVerticalFace(*it))
            lastVerticalFace = it;
        if (it->kind() == PPWC_EDGE && previous != nullptr && isFace(*previous))
            return it->first();
        previous = &*it;
    }
    return nullptr;
}

// The edge point at a run of slanted faces below the last vertical face: the
// run's low end when the line from the vertical face's low end to it is
// steep enough, else its high end where that lies clearly apart; no value
// when there is no such run.
std::optional<S_PPWCPoint*> slantedRunEdge(C_PPWCFeatureList& features, FeatureIt lastVerticalFace,
                                           double maxFaceSlope, double tolerance)
{
    const FeatureIt listEnd = features.end();
    SlantedFaceRunScanner sfrs(features, maxFaceSlope);
    if (!sfrs.scan(lastVerticalFace, listEnd))
        return std::nullopt;
    const S_PPWCPoint* a = lastVerticalFace != listEnd ? lastVerticalFace->lowEnd() : nullptr;
    S_PPWCPoint* b = sfrs.runEnd->lowEnd();
    double k = quietNaN();
    if (a != nullptr && b != nullptr && a->z != b->z)
        k = (a->y - b->y) / (a->z - b->z);
    if (k <= maxFaceSlope)
        return b;
    S_PPWCPoint* c = sfrs.runStart->highEnd();
    if (c->z - b->z > 1.5 * tolerance || std::abs(c->y - b->y) > 1.5 * tolerance)
        return c;
    return b;
}

// A hook (or else a tail) from start down towards target, added to features;
// its far end is the edge point. Null when there is neither.
S_PPWCPoint* hookOrTail(C_PPWCFeatureList& features, S_PPWCPoint* start, S_PPWCPoint* target,
                        const S_PPWCOpts& options)
{
    const double tolerance = options.edgeTolerance;
    S_PPWCFOpts monoOpts;
    monoOpts.mono.init(tolerance / 4, 1.0, HOOK_MAX_Z_JUMP, HOOK_BACK_TOLERANCE, PPWC_TAG_NONE);
    C_PPWCFindMonotone monoFinder(monoOpts);
    C_PPWCFeature hook;
    if (monoFinder.find(start, target, hook)) {
        // The hook is searched downwards from start, so this never refuses
        // one; kept as it stands, like the wide-edge test.
        if (!(hook.first()->z - start->z <= 2 * tolerance))
            return nullptr;
        features.add(hook);
        return hook.second();
    }

    S_PPWCFOpts tailOpts;
    tailOpts.tail.init(options.tailMaxWidth, options.tailMaxHeight, TAIL_MAX_JUMP, TAIL_MAX_JUMP, PPWC_TAG_NONE);
    C_PPWCFindTail tailFinder(tailOpts);
    C_PPWCFeature tail;
    if (tailFinder.find(start, target, tail)) {
        features.add(tail);
        return tail.second();
    }
    return nullptr;
}

} // namespace

S_PPWCPoint* C_PowerProfileWearCalculator::findEdgePoint(const C_PPWCFeature* face)
{
    if (face == nullptr)
        return nullptr;
    const double tolerance = options.edgeTolerance;
    const S_PPWCPoint* faceLow = face->lowEnd();

    // 1. Forget what lies wholly below the face bottom and well beyond it.
    CullFeaturesScanner cull(features, faceLow->z, faceLow->y + tolerance);
    cull.scan(features.begin(), features.end());

    // 2. The main face's place, and a wide edge from there on.
    const FeatureIt listEnd = features.end();
    FacePlace place = placeOf(features, face);
    if (S_PPWCPoint* edge = wideEdge(place.face, listEnd, options.edgeMinLength))
        return edge;

    // 3. An edge directly after a face.
    if (S_PPWCPoint* edge = edgeAfterFace(place.face, listEnd, place.lastVerticalFace))
        return edge;

    // 4. A run of slanted faces below the last vertical face.
    if (const std::optional<S_PPWCPoint*> edge =
            slantedRunEdge(features, place.lastVerticalFace, options.maxFaceSlope, tolerance))
        return *edge;

    // 5. Without a vertical face there is nothing to hang a hook on.
    if (place.lastVerticalFace == listEnd)
        return nullptr;

    // 6. A hook (or a tail) from the vertical face's bottom down towards the
    // bottom of the face window.
    S_PPWCPoint* start = place.lastVerticalFace->second();
    S_PPWCPoint* target = nearestPointZ(faceZLow, start, firstPoint());
    if (start == nullptr || target == nullptr)
        return nullptr;
    return hookOrTail(features, start, target, options);
}

void C_PowerProfileWearCalculator::findTopFaces(S_PPWCPoint* edge, S_PPWCPoint* facePoint, S_PPWCPoint* from,
                                                S_PPWCPoint* to)
{
    if (topFacesFound)
        return;
    topFaces.clear();
    topFacesFound = true;
    if (from == nullptr || to == nullptr) {
        double zTop;
        double width;
        if (edge != nullptr) {
            zTop = edge->z + options.faceHeight + options.topFaceWindow / 2;
            width = options.topFaceWindow;
        } else if (facePoint != nullptr) {
            // Without an edge the face point is less certain: a wider window.
            zTop = facePoint->z + options.faceHeight + options.topFaceWindow / 2;
            width = options.topFaceWindow + faceZSpan;
        } else {
            return;
        }
        S_PPWCPoint* top = nullptr;
        to = windowPoints(zTop - width, zTop, &top);
        from = top;
        if (from == nullptr || to == nullptr)
            return;
    }
    findFeatures(topFaceOpts, from, to, topFaces);
}

S_PPWCPoint* C_PowerProfileWearCalculator::findFaceTop(S_PPWCPoint* limit, double maxSlope)
{
    FindFaceTopScanner scanner(topFaces, limit, maxSlope);
    scanner.scan(topFaces.begin(), topFaces.end());
    return scanner.result();
}

// ---------------------------------------------------------------- accessors

S_PPWCPoint* C_PowerProfileWearCalculator::getFaceTop()
{
    if (!faceTop.isValid())
        compute();
    return faceTop.get();
}

S_PPWCPoint C_PowerProfileWearCalculator::getExtFaceBottom()
{
    if (!extFaceBottom.isValid())
        compute();
    return extFaceBottom.get();
}

S_PPWCPoint C_PowerProfileWearCalculator::getFaceTopCoords()
{
    if (!faceTopCoords.isValid())
        compute();
    return faceTopCoords.get();
}

S_PPWCPoint* C_PowerProfileWearCalculator::getEdgePoint()
{
    compute();
    return edgePoint;
}

Eigen::Vector2d C_PowerProfileWearCalculator::getExtFaceBottomVector()
{
    const S_PPWCPoint p = getExtFaceBottom();
    return {p.y, p.z};
}

Eigen::Vector2d C_PowerProfileWearCalculator::getFaceTopVector()
{
    const S_PPWCPoint p = getFaceTopCoords();
    return {p.y, p.z};
}

Eigen::Vector2d C_PowerProfileWearCalculator::getEdgePointVector()
{
    const S_PPWCPoint* p = getEdgePoint();
    return p != nullptr ? Eigen::Vector2d(p->y, p->z) : Eigen::Vector2d(quietNaN(), quietNaN());
}

} // namespace railmeas
