#pragma once
// Internals of the wear calculator's point intake: a reader over the caller's
// raw array (either layout, either direction, optional sign changes), a
// writer into the calculator's point buffer that collapses consecutive gap
// markers, and the run merge that keeps the taken-in heights rising.

#include "ppwcpoint.h"
#include "quietnan.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace railmeas {

// Reads raw points in place, without copying the array. Positions are counted
// in doubles from the start of the raw array; the reader is exhausted (not
// valid) once it has moved past its last point.
class C_PPWCRawReader
{
public:
    C_PPWCRawReader(const double* raw, int32_t n, bool interleaved, bool backwards, bool negateY,
                    bool negateZ);

    bool valid() const { return m_Valid; }
    double rawY() const { return m_Valid ? m_Raw[m_Cur] : quietNaN(); }
    double rawZ() const { return m_Valid ? m_Raw[m_Cur + m_ZOffset] : quietNaN(); }
    double readY() const { return signed_(rawY(), m_YSign); }
    double readZ() const { return signed_(rawZ(), m_ZSign); }
    bool incomplete() const { return std::isnan(rawY()) || std::isnan(rawZ()); }

    // Moves k points along the reading direction (backwards for k < 0);
    // exhausted when fewer than |k| points remain that way.
    void advance(int64_t k)
    {
        // One step, the common case, needs no distance.
        if (k == 1 && m_Valid) {
            if (m_Cur == m_Last)
                m_Valid = false;
            else
                m_Cur += m_Stride;
            return;
        }
        advanceBy(k);
    }
    // Hands up to m points from here to sink (y, z) -> bool, advancing past
    // each, until sink returns false or the reader is exhausted.
    template <typename Sink>
    void feed(int64_t m, Sink&& sink)
    {
        if (!m_Valid)
            return;
        std::ptrdiff_t left = pointsAfterCurrent();
        std::ptrdiff_t pos = m_Cur;
        bool accepted = true;
        for (int64_t fed = 0; fed < m && accepted; ++fed) {
            accepted = sink(signed_(m_Raw[pos], m_YSign), signed_(m_Raw[pos + m_ZOffset], m_ZSign));
            if (left == 0) {
                m_Valid = false;
                break;
            }
            pos += m_Stride;
            --left;
        }
        m_Cur = pos;
    }
    // Passes incomplete points; returns how many.
    int64_t skipIncomplete();
    // Number of complete points from here whose heights do not decrease.
    int64_t runLength() const;
    // Number of points from here, at most m, that are incomplete or lie below h.
    int64_t countBelow(double h, int64_t m) const;

private:
    void advanceBy(int64_t k);
    std::ptrdiff_t pointsAfterCurrent() const
    {
        const std::ptrdiff_t absStride = m_Stride < 0 ? -m_Stride : m_Stride;
        return (m_Last > m_Cur ? m_Last - m_Cur : m_Cur - m_Last) / absStride;
    }
    // A NaN stays a NaN when its sign is changed.
    static double signed_(double v, double sign) { return v * sign; }

    const double* m_Raw;
    std::ptrdiff_t m_Cur = 0;
    std::ptrdiff_t m_ZOffset = 0;
    std::ptrdiff_t m_Stride = 1;
    std::ptrdiff_t m_First = 0;
    std::ptrdiff_t m_Last = 0;
    double m_YSign = 1.0;
    double m_ZSign = 1.0;
    bool m_Valid = false;
};

// Writes points forward into a buffer of n slots.
class C_PPWCPointWriter
{
public:
    C_PPWCPointWriter(S_PPWCPoint* buffer, int32_t n) : m_Buf(buffer), m_N(n) {}

    int64_t room() const { return m_N - m_Cursor; }
    // False when there is no room. An incomplete pair right after a gap
    // marker is not written (gaps collapse) but counts as success.
    bool write(double y, double z) { return writeAt(m_Cursor, m_LastWritten, y, z); }
    // The earliest slot of the trailing block of written points with values
    // whose heights are all at least h (gap markers are passed); -1 for none.
    int64_t findBack(double h) const;
    // Copies up to m points from the reader, advancing it past each.
    void copyFrom(C_PPWCRawReader& reader, int64_t m);
    // Slots from the first to the last written one.
    int32_t writtenCount() const { return static_cast<int32_t>(m_LastWritten + 1); }

    int64_t cursor() const { return m_Cursor; }
    void setCursor(int64_t slot) { m_Cursor = slot; }
    int64_t lastWritten() const { return m_LastWritten; }
    const S_PPWCPoint& slot(int64_t i) const { return m_Buf[i]; }

private:
    // write with the cursor and the last written slot held by the caller, so
    // that copying can keep them in registers.
    bool writeAt(int64_t& cursor, int64_t& lastWritten, double y, double z)
    {
        if (cursor >= m_N)
            return false;
        if ((std::isnan(y) || std::isnan(z)) && cursor > 0
            && std::isnan(m_Buf[cursor - 1].z))
            return true;
        m_Buf[cursor] = S_PPWCPoint(y, z);
        lastWritten = cursor;
        ++cursor;
        return true;
    }

    S_PPWCPoint* m_Buf;
    int64_t m_N;
    int64_t m_Cursor = 0;
    int64_t m_LastWritten = -1;
};

// Merges the raw runs into the writer; returns the number of points taken in.
int32_t mergeRuns(C_PPWCRawReader& reader, C_PPWCPointWriter& writer);

} // namespace railmeas
