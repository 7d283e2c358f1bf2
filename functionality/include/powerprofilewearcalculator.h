#pragma once
// Wear calculator for one side of a scanned power-rail cross-section.
//
// setPoints takes in the raw scanned values of one side, normalises them
// into one frame (heights rising from the first point to the last, the same
// lateral sign on both sides), drops stretches that fold back below the
// height already reached and collapses every gap into one gap marker. The
// range operations and the static geometry below walk and measure the
// taken-in profile; later stages build features, faces and wear on them.
//
// Thread safety: a calculator is used by one thread at a time. Its const
// operations only read it and may run concurrently while no setPoints runs.
// getDefaultOptions and the static operations are reentrant.

#include "ppwcfeatures.h"
#include "ppwcoptions.h"
#include "ppwcpoint.h"
#include "ppwcwear.h"
#include "quietnan.h"

#include <Eigen/Core>

#include <cstdint>
#include <utility>
#include <vector>

namespace railmeas {

class C_PowerProfileWearCalculator
{
public:
    // ---------------------------------------------------------------- data model
    // Rejects a negative pointCount.
    explicit C_PowerProfileWearCalculator(S_PPWCOpts options);
    ~C_PowerProfileWearCalculator();
    // The calculator owns its point buffer: a copy would release it twice.
    C_PowerProfileWearCalculator(const C_PowerProfileWearCalculator&) = delete;
    C_PowerProfileWearCalculator& operator=(const C_PowerProfileWearCalculator&) = delete;

    static S_PPWCOpts getDefaultOptions() { return S_PPWCOpts::getDefaultOptions(); }

    S_PPWCOpts options;  // the construction options, read by every stage
    double faceZLow;     // the smaller of faceZ1 and faceZ2
    double faceZSpan;    // |faceZ2 - faceZ1|

    S_PPWCPoint* points = nullptr; // the taken-in points (null until the first intake)
    int32_t numPoints = 0;
    S_PPWCPoint* pointBuffer = nullptr; // owned; points refers to it after an intake
    int32_t pointCapacity = 0;
    // The caller's raw array of the last intake, kept (not owned) so that
    // results aligned with the raw points can read the raw heights again.
    const double* rawPoints = nullptr;
    int32_t rawCount = 0;

    // ---------------------------------------------------------------- intake
    // Takes in a new profile of count raw points (0: options.pointCount),
    // interleaved (y0, z0, y1, z1, ...) or in two blocks (all y, then all z),
    // replacing the previous one and invalidating everything derived from it.
    // Returns true when at least one point was taken in. Rejects a count that
    // does not fit a 32-bit signed number.
    bool setPoints(const double* raw, uint32_t count = 0);

    // First and last taken-in point; null when no point is taken in.
    S_PPWCPoint* firstPoint() const { return numPoints > 0 ? points : nullptr; }
    S_PPWCPoint* lastPoint() const { return numPoints > 0 ? points + (numPoints - 1) : nullptr; }

    // ---------------------------------------------------------------- primitives
    // Ranges are pointers into points, in either order, both ends included.
    // Points with a NaN z are skipped by every walk. The static operations
    // work on any point array; the others on this calculator's points.

    // The first point with a value from from towards to (to included, nothing
    // beyond it), or null. Only the sign of dir counts.
    static S_PPWCPoint* firstValidPoint(S_PPWCPoint* from, S_PPWCPoint* to, int dir);
    // The next point with a value after p towards to; skip > 1 moves on by that
    // many points with values but stops on the point just before to.
    static S_PPWCPoint* nextValidPoint(S_PPWCPoint* p, S_PPWCPoint* to, int dir, int skip);

    // Binary search: the first point whose height is at least z (null when z
    // lies above the profile); before gets the point with a value below it.
    // Null from/to stand for the first/last taken-in point.
    S_PPWCPoint* locateZ(double z, S_PPWCPoint** before, S_PPWCPoint* from = nullptr,
                         S_PPWCPoint* to = nullptr) const;
    // orBefore false: the first point at or above z; true: the point at z, else
    // the last point below z.
    S_PPWCPoint* firstPointPast(double z, S_PPWCPoint* from = nullptr, S_PPWCPoint* to = nullptr,
                                bool orBefore = false) const;
    // The point nearest to height z; a tie keeps the point above.
    S_PPWCPoint* nearestPointZ(double z, S_PPWCPoint* from = nullptr, S_PPWCPoint* to = nullptr) const;
    // Bottom (returned) and top points bracketing [zLow, zHigh]; null and null
    // when the window lies wholly above or below the profile.
    S_PPWCPoint* windowPoints(double zLow, double zHigh, S_PPWCPoint** top,
                              S_PPWCPoint* from = nullptr, S_PPWCPoint* to = nullptr) const;

    // Mean of the points with values from from to to, stored in out and
    // returned; (NaN, NaN) when there are none. With an odd count above one,
    // dropOdd 1 leaves out the first point, any other non-zero the last.
    S_PPWCPoint centerPoint(S_PPWCPoint& out, S_PPWCPoint* from, S_PPWCPoint* to, int dropOdd) const;
    // Line from the centre of the lower half of the run to the centre of its
    // upper half (reversed for a reversed range), written into line[0..1].
    // Null, with line untouched, when the run has fewer than two points with
    // values or no point lies below its half height (all at one height).
    S_PPWCPoint* centerLine(S_PPWCPoint* from, S_PPWCPoint* to, S_PPWCPoint* line) const;

    static S_PPWCPoint* setLine(S_PPWCPoint* line, double y0, double z0, double y1, double z1);
    // Sine and cosine of the line's elevation above the lateral axis; length
    // is always stored. False (sin, cos untouched) for a line of length 0.
    static bool lineSinCos(const S_PPWCPoint* line, double& sin, double& cos, double& length);
    // dy/dz from a to b; NaN for equal heights.
    static double invSlope(S_PPWCPoint a, S_PPWCPoint b);
    static double pointDistance(const S_PPWCPoint& a, const S_PPWCPoint& b);
    // Signed distance of p from the line, taken across the axis along which
    // the line runs flatter (height offset for flat lines, lateral for steep).
    static double distPointLineSC(const S_PPWCPoint& p, const S_PPWCPoint* line, double sin, double cos);
    // distPointLineSC, or the distance to line[0] for a line of length 0.
    static double distPointLine(const S_PPWCPoint& p, const S_PPWCPoint* line);
    // 1 / radius of the circle through p0 and p2 whose sagitta is p1's
    // distance from the chord; NaN when p0 and p2 coincide, 0 for no bend.
    static double lineBent(S_PPWCPoint p0, S_PPWCPoint p1, S_PPWCPoint p2);

    // The first window of three consecutive points with values whose dy/dz
    // from first to last lies in [minInvSlope, maxInvSlope] and whose bend is
    // at most maxBent (with small margins for rounding); returns its first
    // point and sets end to its last. Null (end null) when there is none.
    S_PPWCPoint* straightSegment(double maxBent, double minInvSlope, double maxInvSlope,
                                 S_PPWCPoint* from, S_PPWCPoint* to,
                                 S_PPWCPoint** end = nullptr) const;

    // ---------------------------------------------------------------- feature search
    // Features found in the face window and near the top of the main face,
    // each list filled at most once per intake; the finder option records
    // built from the options at construction, and the order in which the
    // two searches run them (earlier records take priority).
    bool topFacesFound = false;
    C_PPWCFeatureList topFaces;
    bool featuresFound = false;
    C_PPWCFeatureList features;
    S_PPWCFOpts edgeOpts[2];  // long edge, short edge
    S_PPWCFOpts faceOpts[4];  // vertical, slanted, vertical top, slanted top face
    std::vector<const S_PPWCFOpts*> topFaceOpts;  // faceOpts[2], faceOpts[3]
    std::vector<const S_PPWCFOpts*> featureOpts;  // faceOpts[0], faceOpts[1], edgeOpts[0], edgeOpts[1]

    // ---------------------------------------------------------------- face, edge and wear results
    // Everything below is computed lazily from the taken-in points, at most
    // once per intake, and kept until the next setPoints. Results of the face
    // search are in the normalised frame; the wear outputs convert back into
    // the caller's frame where they say so, and toCallerFrame and
    // getSideResults give every result in the caller's frame.

    // Results of the face search; valid once compute has run for this intake.
    S_PPWCOptional<S_PPWCPoint> extFaceBottom;  // face bottom extended along the face line
    S_PPWCOptional<S_PPWCPoint*> faceTop;       // the face top point, or null
    S_PPWCOptional<S_PPWCPoint> faceTopCoords;  // its coordinates, or (NaN, NaN)
    S_PPWCPoint* edgePoint = nullptr;           // where the face region ends below, or null
    bool featuresComputed = false;              // both set when compute starts
    bool resultsComputed = false;

    // Wear along the face line: (z, wear) per taken-in point from the face
    // bottom up to the face top; wear is positive at larger y than the line.
    std::vector<std::pair<double, double>> wearProfile;
    double maxWear = quietNaN();                  // 0 when no point lies beyond the line
    S_PPWCOptional<S_PPWCPoint> maxWearPoint;   // caller's frame
    double centerWear = quietNaN();               // largest wear in the window around the centre
    double minWearY = quietNaN();
    bool wearComputed = false;

    // Face, edge and hook search. compute marks itself done before it
    // searches, so a profile without a face is not searched again.
    void compute();
    S_PPWCPoint* getFaceTop();
    S_PPWCPoint getExtFaceBottom();
    S_PPWCPoint getFaceTopCoords();
    S_PPWCPoint* getEdgePoint();
    Eigen::Vector2d getExtFaceBottomVector();  // (y, z)
    Eigen::Vector2d getFaceTopVector();
    Eigen::Vector2d getEdgePointVector();      // (NaN, NaN) when there is none

    // Fills features from the face window (null from/to) once per intake.
    void findFaceFeatures(S_PPWCPoint* from, S_PPWCPoint* to);
    // Fills topFaces once per intake, from a window faceHeight above the edge
    // point (or, wider, above the face point) when from/to are null.
    void findTopFaces(S_PPWCPoint* edge, S_PPWCPoint* facePoint, S_PPWCPoint* from, S_PPWCPoint* to);
    // The lowest-y end of the best face in topFaces seen from limit at
    // |dy/dz| up to maxSlope, vertical faces preferred; or null.
    S_PPWCPoint* findFaceTop(S_PPWCPoint* limit, double maxSlope);
    // The face with an end of the smallest y (the later one on a tie), or null.
    C_PPWCFeature* mainFace(C_PPWCFeatureList& list);
    // The edge point below the main face (a feature of features), or null.
    // Culls features and may append a hook or tail to features.
    S_PPWCPoint* findEdgePoint(const C_PPWCFeature* face);

    // Wear computation, once per intake; returns wearProfile.
    const std::vector<std::pair<double, double>>& computeWear();
    double getMaxWear();
    double getMaxWearDeviation();
    double getCenterWear();
    double getCenterWearDeviation();
    // False (and NaN in every field) when there is no wear value.
    bool getMaxWearPoint(S_PPWCWearPoint& out);
    double getMinWearY();
    // The mean point around half the face height above the edge point
    // (normalised frame), or (NaN, NaN).
    S_PPWCPoint getWearCenter();
    double getCenterY();     // caller's frame
    double getEdgeHeight();  // caller's frame, NaN without an edge point
    // The face line in the caller's frame; returns whether z is flipped.
    bool getFaceLine(S_PPWCFaceLine& out);
    // Lateral shift of the face line over faceTiltHeight, or NaN.
    double getFaceTilt();
    // One signed deviation (negated wear) per raw point of the last intake,
    // out[k] belonging to raw point k (to rawCount - n + k on a side read
    // backwards when count < rawCount); NaN where no wear applies. Returns n,
    // the smaller of count and rawCount.
    int32_t getWearDeviations(double* out, int32_t count);

    // Steps of computeWear and getWearCenter.
    int32_t computeWearProfile(std::vector<std::pair<double, double>>& profile, double& maxWearOut,
                               S_PPWCPoint& maxWearPointOut, double& minY, double& centerWearOut,
                               double zLow, double zHigh);
    S_PPWCPoint windowCenter(S_PPWCPoint& out, double z, double height, S_PPWCPoint* from = nullptr,
                             S_PPWCPoint* to = nullptr);

    // ---------------------------------------------------------------- caller's frame
    // A point of the normalised frame in the frame of the raw values given
    // to setPoints: the intake's mirroring of this side undone. A NaN
    // coordinate stays NaN.
    S_PPWCPoint toCallerFrame(S_PPWCPoint p) const;
    // Every result of this side in the caller's frame (computing them when
    // needed).
    S_PPWCSideResults getSideResults();

private:
    // Whether the intake kept y and flipped z on this side.
    bool keepsY() const;
    bool flipsZ() const;

    // ---------------------------------------------------------------- derived results
    // Every result computed from the taken-in points is forgotten here; each
    // later stage adds the reset of its own results.
    void resetDerivedResults();
    // Room for results aligned with n points, reserved at construction and
    // at every intake so that computing them allocates nothing.
    void reserveDerivedResults(int32_t n);

    bool obtainBuffer(int32_t n);
    void releaseBuffer();
};

} // namespace railmeas
