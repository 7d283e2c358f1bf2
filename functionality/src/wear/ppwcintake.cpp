#include "ppwcintake.h"

namespace railmeas {

C_PPWCRawReader::C_PPWCRawReader(const double* raw, int32_t n, bool interleaved, bool backwards,
                                 bool negateY, bool negateZ)
    : m_Raw(raw)
{
    const std::ptrdiff_t s = interleaved ? 2 : 1;
    m_ZOffset = interleaved ? 1 : n;
    const std::ptrdiff_t lastIndex = (static_cast<std::ptrdiff_t>(n) - 1) * s;
    m_First = backwards ? lastIndex : 0;
    m_Last = backwards ? 0 : lastIndex;
    m_Stride = backwards ? -s : s;
    m_Cur = m_First;
    m_YSign = negateY ? -1.0 : 1.0;
    m_ZSign = negateZ ? -1.0 : 1.0;
    // No array or no points: exhausted from the start.
    m_Valid = raw != nullptr && n > 0;
}

void C_PPWCRawReader::advanceBy(int64_t k)
{
    if (k == 0 || !m_Valid)
        return;
    // The distance to the end in reading direction, in doubles; it is a
    // multiple of the stride, so comparing against |k| strides needs no division.
    const std::ptrdiff_t target = k > 0 ? m_Last : m_First;
    const std::ptrdiff_t span = target > m_Cur ? target - m_Cur : m_Cur - target;
    const int64_t absK = k < 0 ? -k : k;
    const std::ptrdiff_t absStride = m_Stride < 0 ? -m_Stride : m_Stride;
    if (span < absK * absStride) {
        m_Valid = false;
        return;
    }
    m_Cur += static_cast<std::ptrdiff_t>(k) * m_Stride;
}

int64_t C_PPWCRawReader::skipIncomplete()
{
    int64_t passed = 0;
    while (m_Valid && incomplete()) {
        advance(1);
        ++passed;
    }
    return passed;
}

int64_t C_PPWCRawReader::runLength() const
{
    if (!m_Valid || incomplete())
        return 0;
    // The hot loop of the intake: walks the raw array directly.
    std::ptrdiff_t left = pointsAfterCurrent();
    std::ptrdiff_t pos = m_Cur;
    double previous = m_Raw[pos + m_ZOffset] * m_ZSign;
    int64_t count = 1;
    for (; left > 0; --left) {
        pos += m_Stride;
        const double y = m_Raw[pos];
        const double rawZ = m_Raw[pos + m_ZOffset];
        if (std::isnan(y) || std::isnan(rawZ))
            break;
        const double z = rawZ * m_ZSign;
        if (z < previous)
            break;
        previous = z;
        ++count;
    }
    return count;
}

int64_t C_PPWCRawReader::countBelow(double h, int64_t m) const
{
    C_PPWCRawReader copy = *this;
    int64_t count = 0;
    while (copy.valid() && count < m) {
        if (!copy.incomplete() && !(h > copy.readZ()))
            break;
        ++count;
        copy.advance(1);
    }
    return count;
}

int64_t C_PPWCPointWriter::findBack(double h) const
{
    int64_t candidate = -1;
    for (int64_t i = m_Cursor - 1; i >= 0; --i) {
        const double z = m_Buf[i].z;
        if (std::isnan(z))
            continue;
        if (!(z >= h)) // below h, or not comparable with it
            break;
        candidate = i;
    }
    return candidate;
}

void C_PPWCPointWriter::copyFrom(C_PPWCRawReader& reader, int64_t m)
{
    // Local state: the stores into the buffer cannot then be taken to change
    // the writer's cursor.
    int64_t cursor = m_Cursor;
    int64_t lastWritten = m_LastWritten;
    reader.feed(m, [&](double y, double z) { return writeAt(cursor, lastWritten, y, z); });
    m_Cursor = cursor;
    m_LastWritten = lastWritten;
}

int32_t mergeRuns(C_PPWCRawReader& reader, C_PPWCPointWriter& writer)
{
    while (reader.valid() && writer.room() > 0) {
        if (reader.skipIncomplete() > 0)
            writer.write(quietNaN(), quietNaN());
        const int64_t r = reader.runLength();
        const double z0 = reader.readZ();
        const int64_t q = writer.findBack(z0);
        if (q < 0) {
            writer.copyFrom(reader, r);
        } else if (reader.readY() > writer.slot(q).y) {
            // The new run lies farther out: it replaces the written tail from q on.
            writer.setCursor(q);
            writer.copyFrom(reader, r);
        } else {
            // The new run lies farther in: only its part above the height
            // already reached survives.
            int64_t s = writer.lastWritten();
            while (s > q && std::isnan(writer.slot(s).z))
                --s;
            const int64_t c = reader.countBelow(writer.slot(s).z, r);
            if (c >= r) {
                reader.advance(r);
            } else {
                reader.advance(c);
                writer.copyFrom(reader, r - c);
            }
        }
    }
    return writer.writtenCount();
}

} // namespace railmeas
