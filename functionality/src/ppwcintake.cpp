#include "ppwcintake.h"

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

void C_PPWCRawReader::advance(int64_t k)
{
    if (k == 0 || !m_Valid)
        return;
    const std::ptrdiff_t target = k > 0 ? m_Last : m_First;
    const int64_t remaining = (target - m_Cur) / m_Stride; // >= 0 for k > 0, <= 0 for k < 0
    const int64_t absRemaining = remaining < 0 ? -remaining : remaining;
    const int64_t absK = k < 0 ? -k : k;
    if (absRemaining < absK) {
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
    C_PPWCRawReader copy = *this;
    int64_t count = 1;
    double previous = copy.readZ();
    copy.advance(1);
    while (copy.valid() && !copy.incomplete() && !(copy.readZ() < previous)) {
        previous = copy.readZ();
        ++count;
        copy.advance(1);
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

bool C_PPWCPointWriter::write(double y, double z)
{
    if (room() <= 0)
        return false;
    if ((Poco::FPE::isNaN(y) || Poco::FPE::isNaN(z)) && m_Cursor > 0
        && Poco::FPE::isNaN(m_Buf[m_Cursor - 1].z))
        return true;
    m_Buf[m_Cursor] = S_PPWCPoint(y, z);
    m_LastWritten = m_Cursor;
    ++m_Cursor;
    return true;
}

int64_t C_PPWCPointWriter::findBack(double h) const
{
    int64_t candidate = -1;
    for (int64_t i = m_Cursor - 1; i >= 0; --i) {
        const double z = m_Buf[i].z;
        if (Poco::FPE::isNaN(z))
            continue;
        if (!(z >= h)) // below h, or not comparable with it
            break;
        candidate = i;
    }
    return candidate;
}

void C_PPWCPointWriter::copyFrom(C_PPWCRawReader& reader, int64_t m)
{
    bool written = true;
    for (int64_t copied = 0; reader.valid() && copied < m && written; ++copied) {
        written = write(reader.readY(), reader.readZ());
        reader.advance(1);
    }
}

int32_t mergeRuns(C_PPWCRawReader& reader, C_PPWCPointWriter& writer)
{
    while (reader.valid() && writer.room() > 0) {
        if (reader.skipIncomplete() > 0)
            writer.write(PPWC_NAN, PPWC_NAN);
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
            while (s > q && Poco::FPE::isNaN(writer.slot(s).z))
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
