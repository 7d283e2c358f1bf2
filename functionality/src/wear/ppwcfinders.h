#pragma once
// Feature finders of the power-rail wear calculator and the drivers that run
// them over a stretch of taken-in points.
//
// A finder walks the points from `from` towards `to` (downwards when to lies
// before from), skipping missing points, and reports the first feature of
// its kind. It keeps nothing between calls but its options, so one finder
// may serve any number of finds; distinct finders may run concurrently on
// an unchanged point array. No finder allocates.

#include "ppwcfeatures.h"
#include "ppwcoptions.h"

#include <vector>

namespace railmeas {

// Number of nodes of each of the calculator's feature lists.
constexpr int32_t PPWC_FEATURE_LIST_CAPACITY = 30;

class C_PPWCFeatureFinder
{
public:
    explicit C_PPWCFeatureFinder(int32_t kind = PPWC_NO_FEATURE) : kind(kind) {}
    virtual ~C_PPWCFeatureFinder() = default;

    // On success writes feature with set(start, end, kind, tag of the
    // options) and returns true; otherwise returns false and leaves feature
    // as it was. The base finds nothing.
    virtual bool find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const;

    // Runs find in every stretch between the features already in list (which
    // are in walking order between from and to) and inserts what it finds in
    // walking order; a feature found while the list has no spare node is
    // counted but not stored. Returns the number found. A find that does not
    // carry the search forward (a feature ending where the search started,
    // as a minimum of 0 or a tail finder allows) ends the search of that
    // stretch; that feature is neither stored nor counted.
    int findInGaps(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeatureList& list) const;
    // Runs find from from to to again and again, appending each feature with
    // add; returns the count. Stops, in the same way, at a find that does not
    // carry the search forward.
    int findAll(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeatureList& list) const;

    const int32_t kind;
    S_PPWCFOpts options;

protected:
    // Copies the header and this finder's own record; rejects a record of
    // another kind.
    void copyOptions(const S_PPWCFOpts& opts);
};

// Edge: a run that, seen from its start, is flat (|dy|/|dz| at least
// minRatio), moves sideways in one lateral sense only and is at least
// minLength wide.
class C_PPWCFindEdge : public C_PPWCFeatureFinder
{
public:
    C_PPWCFindEdge() : C_PPWCFeatureFinder(PPWC_EDGE) {}
    void setOptions(const S_PPWCFOpts& opts) { copyOptions(opts); }
    bool find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const override;
};

// Face: a straight, steep run at least minLength high whose running mean
// point stays within maxDeviation of the chord.
class C_PPWCFindFace : public C_PPWCFeatureFinder
{
public:
    C_PPWCFindFace() : C_PPWCFeatureFinder(PPWC_FACE) {}
    void setOptions(const S_PPWCFOpts& opts) { copyOptions(opts); }
    bool find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const override;
};

// Arch: a run whose mean point lies steadily on the side of its chord given
// by the sign of bulge and whose new points keep curving to that side.
class C_PPWCFindArch : public C_PPWCFeatureFinder
{
public:
    C_PPWCFindArch() : C_PPWCFeatureFinder(PPWC_ARCH) {}
    void setOptions(const S_PPWCFOpts& opts) { copyOptions(opts); }
    bool find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const override;
};

// Monotone run: y keeps moving one way, a step back being tolerated up to
// backTolerance times the lateral extent reached.
class C_PPWCFindMonotone : public C_PPWCFeatureFinder
{
public:
    C_PPWCFindMonotone() : C_PPWCFeatureFinder(PPWC_MONOTONE) {}
    explicit C_PPWCFindMonotone(const S_PPWCFOpts& opts) : C_PPWCFeatureFinder(PPWC_MONOTONE) { copyOptions(opts); }
    void setOptions(const S_PPWCFOpts& opts) { copyOptions(opts); }
    bool find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const override;
};

// Tail: the profile stays inside a small box, counted from from, until it
// reaches to or breaks off at a jump across missing points. May succeed with
// a tail of zero length, so it serves single searches.
class C_PPWCFindTail : public C_PPWCFeatureFinder
{
public:
    C_PPWCFindTail() : C_PPWCFeatureFinder(PPWC_TAIL) {}
    explicit C_PPWCFindTail(const S_PPWCFOpts& opts) : C_PPWCFeatureFinder(PPWC_TAIL) { copyOptions(opts); }
    void setOptions(const S_PPWCFOpts& opts) { copyOptions(opts); }
    bool find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& feature) const override;
};

// For each record of optionSets, in order, runs the finder of its kind with
// findInGaps, so that earlier records take priority; null records and
// records of a kind other than edge, face, arch or monotone are skipped.
// Returns the total count.
int findFeatures(const std::vector<const S_PPWCFOpts*>& optionSets, S_PPWCPoint* from, S_PPWCPoint* to,
                 C_PPWCFeatureList& list);

// The calculator's finder option records, built from its options:
// edgeOpts = long edge, short edge; faceOpts = vertical face, slanted face,
// vertical top face, slanted top face.
void buildFinderOptionSets(const S_PPWCOpts& options, S_PPWCFOpts (&edgeOpts)[2], S_PPWCFOpts (&faceOpts)[4]);

} // namespace railmeas
