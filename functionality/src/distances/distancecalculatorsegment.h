#pragma once
// The signed squared distance of a point from a segment P->Q, written once
// for every path that computes it: the scalar engines, the window search and
// the vector searches that take two segments or two points at a time. The
// lane type is double for one value or C_TwoLanes for two; every lane goes
// through the same IEEE operations in the same order, so a vector search
// finds bit for bit what the scalar path finds.
//
// The value: when the foot of the perpendicular from X lies inside the
// segment (d . (X - P) > 0 and d . (X - Q) < 0, d = Q - P), it is s * |s|
// with s = n . X + offset the signed distance from the segment's line.
// Otherwise the nearest point E is P (d . (X - P) <= 0) or Q, and the value
// is +|X - E|^2 when X is at least as far from the measurement centre as E,
// else -|X - E|^2. With a NaN involved no case holds and the value is NaN,
// so such a segment never counts as nearest.
//
// Thread safety: pure functions.

#include "quietnan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>

namespace railmeas {

#if defined(__SSE2__)
// Two doubles handled as one: the arithmetic of the lane type, one SSE2
// instruction each.
struct C_TwoLanes
{
    __m128d v;

    static C_TwoLanes all(double value) { return {_mm_set1_pd(value)}; }
    static C_TwoLanes load(const double* values) { return {_mm_loadu_pd(values)}; }
    static C_TwoLanes loadAligned(const double* values) { return {_mm_load_pd(values)}; }
    void store(double* values) const { _mm_storeu_pd(values, v); }
    double lane0() const { return _mm_cvtsd_f64(v); }
    double lane1() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

inline C_TwoLanes operator+(C_TwoLanes a, C_TwoLanes b) { return {_mm_add_pd(a.v, b.v)}; }
inline C_TwoLanes operator-(C_TwoLanes a, C_TwoLanes b) { return {_mm_sub_pd(a.v, b.v)}; }
inline C_TwoLanes operator*(C_TwoLanes a, C_TwoLanes b) { return {_mm_mul_pd(a.v, b.v)}; }

// A per-lane condition: all bits set where it holds. Comparisons with a NaN
// do not hold, as for double.
struct C_TwoLaneMask
{
    __m128d v;
};

inline C_TwoLaneMask operator>(C_TwoLanes a, C_TwoLanes b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
inline C_TwoLaneMask operator<(C_TwoLanes a, C_TwoLanes b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline C_TwoLaneMask operator<=(C_TwoLanes a, C_TwoLanes b) { return {_mm_cmple_pd(a.v, b.v)}; }
inline C_TwoLaneMask operator>=(C_TwoLanes a, C_TwoLanes b) { return {_mm_cmpge_pd(a.v, b.v)}; }
inline C_TwoLaneMask operator&(C_TwoLaneMask a, C_TwoLaneMask b) { return {_mm_and_pd(a.v, b.v)}; }
inline C_TwoLaneMask operator|(C_TwoLaneMask a, C_TwoLaneMask b) { return {_mm_or_pd(a.v, b.v)}; }

// where ? ifTrue : ifFalse, lane by lane.
inline C_TwoLanes select(C_TwoLaneMask where, C_TwoLanes ifTrue, C_TwoLanes ifFalse)
{
    return {_mm_or_pd(_mm_and_pd(where.v, ifTrue.v), _mm_andnot_pd(where.v, ifFalse.v))};
}

// The smaller of a and b; b where a is NaN (a NaN never replaces b).
inline C_TwoLanes smallerOf(C_TwoLanes a, C_TwoLanes b) { return {_mm_min_pd(a.v, b.v)}; }
#endif

inline double select(bool where, double ifTrue, double ifFalse) { return where ? ifTrue : ifFalse; }

// value in every lane.
template <typename Lane>
inline Lane broadcast(double value);
template <>
inline double broadcast<double>(double value)
{
    return value;
}
#if defined(__SSE2__)
template <>
inline C_TwoLanes broadcast<C_TwoLanes>(double value)
{
    return C_TwoLanes::all(value);
}
#endif

// The terms the value is picked from, computed from the offsets of X from
// the ends (X - P, X - Q), the direction d and the line equation.
template <typename Lane>
struct S_SegmentTerms
{
    Lane alongP;   // d . (X - P)
    Lane alongQ;   // d . (X - Q)
    Lane line;     // s = n . X + offset
    Lane squaredP; // |X - P|^2
    Lane squaredQ; // |X - Q|^2
};

template <typename Lane>
inline S_SegmentTerms<Lane> segmentTerms(Lane offsetPX, Lane offsetPY, Lane offsetQX, Lane offsetQY, Lane dx, Lane dy,
                                         Lane normalX, Lane normalY, Lane offset, Lane x, Lane y)
{
    return S_SegmentTerms<Lane>{dx * offsetPX + dy * offsetPY, dx * offsetQX + dy * offsetQY,
                                normalX * x + normalY * y + offset, offsetPX * offsetPX + offsetPY * offsetPY,
                                offsetQX * offsetQX + offsetQY * offsetQY};
}

// |value|: the magnitude alone needs neither the centre nor the side
// (s * s has the magnitude of s * |s|). NaN when no case holds.
template <typename Lane>
inline Lane segmentMagnitude(const S_SegmentTerms<Lane>& t)
{
    const Lane zero = broadcast<Lane>(0.0);
    const auto pAhead = t.alongP > zero;
    const auto inner = pAhead & (t.alongQ < zero);
    const auto atQ = pAhead & (t.alongQ >= zero);
    return select(inner, t.line * t.line,
                  select(t.alongP <= zero, t.squaredP, select(atQ, t.squaredQ, broadcast<Lane>(quietNaN()))));
}

// The signed value, for one lane. xFromCentre, pFromCentre and qFromCentre
// are the squared distances of X, P and Q from the measurement centre.
inline double segmentValue(const S_SegmentTerms<double>& t, double xFromCentre, double pFromCentre,
                           double qFromCentre)
{
    if (t.alongP > 0 && t.alongQ < 0)
        return t.line * std::fabs(t.line);
    if (t.alongP <= 0)
        return xFromCentre >= pFromCentre ? t.squaredP : -t.squaredP;
    if (t.alongP > 0 && t.alongQ >= 0)
        return xFromCentre >= qFromCentre ? t.squaredQ : -t.squaredQ;
    return quietNaN();
}

} // namespace railmeas
