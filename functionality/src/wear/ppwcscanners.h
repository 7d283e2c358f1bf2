#pragma once
// Scanners that clean and interpret a filled feature list of the power-rail
// wear calculator. A scanner walks a stretch of the list once and decides for
// each feature whether to go on, to remove it, or to stop; it may also change
// features and remember what it met. Scanners are made on the stack by the
// operation that uses them and change the list they scan: one thread only.

#include "ppwcfeatures.h"

namespace railmeas {

class FeaturesScanner
{
public:
    using Position = C_PPWCFeatureList::iterator;

    // examine results; any value other than these two stops the scan.
    static constexpr int GO_ON = 0;
    static constexpr int REMOVE = 1;
    static constexpr int STOP = 2;

    explicit FeaturesScanner(C_PPWCFeatureList& list) : list(list) {}
    virtual ~FeaturesScanner() = default;
    FeaturesScanner(const FeaturesScanner&) = delete;
    FeaturesScanner& operator=(const FeaturesScanner&) = delete;

    // Resets, then examines the features from begin up to, not including,
    // end; removes those examine asks to remove. Returns found.
    bool scan(Position begin, Position end);

    C_PPWCFeatureList& list;
    bool found = false;

protected:
    // The feature at position: GO_ON, REMOVE (it, and go on) or another
    // value to stop. The base stops at once.
    virtual int examine(Position position);
    // Forgets the state of a previous scan.
    virtual void reset() {}
};

// Tags every vertical face (|dy/dz| <= maxSlope) and merges runs of vertical
// faces that lie on one straight line into one face, which takes the list
// position of the last face of the run.
class JoinVerticalFacesScanner : public FeaturesScanner
{
public:
    JoinVerticalFacesScanner(C_PPWCFeatureList& list, double maxSlope, double maxDeviation, double maxGap,
                             int32_t tag)
        : FeaturesScanner(list), maxSlope(maxSlope), maxDeviation(maxDeviation), maxGap(maxGap), tag(tag) {}

    // The larger lateral offset, from the chord through the outer ends of a
    // and b, of the lower feature's top end and the upper feature's bottom
    // end. The upper feature is the one whose lowEnd sits later in the
    // point array (b when both lowEnds are one point).
    static double jointDeviation(const C_PPWCFeature& a, const C_PPWCFeature& b);

    bool inRun = false;
    Position saved;
    double maxSlope;
    double maxDeviation;
    double maxGap;
    int32_t tag;

protected:
    int examine(Position cur) override;
    void reset() override { inRun = false; }

private:
    bool isVerticalFace(const C_PPWCFeature& f) const;
    void startRun(Position cur);
};

// Removes the features whose top end lies at or below zLimit and whose both
// ends lie at or beyond yLimit (towards larger y).
class CullFeaturesScanner : public FeaturesScanner
{
public:
    CullFeaturesScanner(C_PPWCFeatureList& list, double zLimit, double yLimit)
        : FeaturesScanner(list), zLimit(zLimit), yLimit(yLimit) {}

    double zLimit;
    double yLimit;

protected:
    int examine(Position cur) override;
};

// Finds the unbroken run of slanted faces (tag 2), each with its bottom end
// at the same or a larger y than its top end, that begins with one whose
// |dy/dz| exceeds minSlope. Leading faces of other sorts are skipped; the
// scan stops at the first feature that is not a face, or at the first
// feature after the run that does not belong to it. found: the run's last
// face reaches at least as far out (bottom y) as its first face's top end.
class SlantedFaceRunScanner : public FeaturesScanner
{
public:
    SlantedFaceRunScanner(C_PPWCFeatureList& list, double minSlope)
        : FeaturesScanner(list), runStart(list.end()), runEnd(list.end()), minSlope(minSlope) {}

    // Read only when found; the list end until a run starts.
    Position runStart;
    Position runEnd;
    double minSlope;
    bool inRun = false;

protected:
    int examine(Position cur) override;
    void reset() override { inRun = false; }

private:
    bool runFound() const;
};

// Picks the face whose lowest-y end is the face top: vertical faces (tag 1)
// before all others, within one class the face reaching the smallest y (a
// later face wins only with a strictly smaller y), and only faces whose
// lowest-y end is seen from limit (when set) at |dy/dz| up to maxSlope.
class FindFaceTopScanner : public FeaturesScanner
{
public:
    FindFaceTopScanner(C_PPWCFeatureList& list, S_PPWCPoint* limit, double maxSlope)
        : FeaturesScanner(list), limit(limit), maxSlope(maxSlope) {}

    // The end of the chosen face with the smaller y (highEnd on a tie), or
    // null when no face was chosen.
    S_PPWCPoint* result() const;

    S_PPWCPoint* limit;
    double maxSlope;
    const C_PPWCFeature* best = nullptr;
    S_PPWCPoint* candidate = nullptr;

protected:
    int examine(Position cur) override;
    void reset() override { best = nullptr; }

private:
    void offer(const C_PPWCFeature& f);
};

} // namespace railmeas
