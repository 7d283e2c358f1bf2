#pragma once
// The terms of the segment value of many segments, each term in its own
// column, so that a search loads them for one segment or two neighbours at a
// time. The columns of an unset entry are NaN: its magnitude is NaN and it
// never counts as nearest.
//
// Thread safety: after filling, only read.

#include "distancecalculatorgeometry.h"
#include "distancecalculatorsegment.h"

#include <vector>

namespace railmeas {

class C_SegmentColumns
{
public:
    // size entries, all unset.
    void assign(std::size_t size)
    {
        for (std::vector<double>* c : {&m_PX, &m_PY, &m_QX, &m_QY, &m_DX, &m_DY, &m_NormalX, &m_NormalY, &m_Offset})
            c->assign(size, quietNaN());
    }

    // Entry i: the segment line with its line equation.
    void set(std::size_t i, const ProfileLine& line, const S_LineEquation& equation)
    {
        m_PX[i] = line.first.x();
        m_PY[i] = line.first.y();
        m_QX[i] = line.second.x();
        m_QY[i] = line.second.y();
        m_DX[i] = line.second.x() - line.first.x();
        m_DY[i] = line.second.y() - line.first.y();
        m_NormalX[i] = equation.normalX;
        m_NormalY[i] = equation.normalY;
        m_Offset[i] = equation.offset;
    }

    // |value| of x for entry i.
    double magnitude(std::size_t i, const Eigen::Vector2d& x) const
    {
        return segmentMagnitude(segmentTerms(x.x() - m_PX[i], x.y() - m_PY[i], x.x() - m_QX[i], x.y() - m_QY[i],
                                             m_DX[i], m_DY[i], m_NormalX[i], m_NormalY[i], m_Offset[i], x.x(),
                                             x.y()));
    }

#if defined(__SSE2__)
    // |value| of the point (X, Y) for entries i and i + 1, one per lane.
    C_TwoLanes magnitudes(std::size_t i, C_TwoLanes X, C_TwoLanes Y) const
    {
        const auto column = [i](const std::vector<double>& c) { return C_TwoLanes::load(c.data() + i); };
        return segmentMagnitude(segmentTerms(X - column(m_PX), Y - column(m_PY), X - column(m_QX), Y - column(m_QY),
                                             column(m_DX), column(m_DY), column(m_NormalX), column(m_NormalY),
                                             column(m_Offset), X, Y));
    }
#endif

private:
    std::vector<double> m_PX, m_PY, m_QX, m_QY, m_DX, m_DY, m_NormalX, m_NormalY, m_Offset;
};

} // namespace railmeas
