#include "distancecalculatorneighbourlines.h"

#include "distancecalculatorsegmentgrid.h" // offerLine

#include <cmath>

namespace railmeas {

void C_NeighbourLines::build(const ProfileLines& lines, const S_LineEquation* lineCache, const std::vector<bool>& treed,
                             double scale, const std::vector<double>& bounds)
{
    m_NumLines = std::uint32_t(lines.size());
    m_Terms.assign(std::size_t(m_NumLines) + BEFORE + AFTER + 1);
    m_Limit.assign(m_NumLines, -1.0);
    m_Reach = 2 * scale;
    // E for the largest point allowed, as the tree takes it.
    const double allowance = 1e-12 * (4 * m_Reach + 2 * scale) + 1e-150;
    for (std::uint32_t k = 0; k < m_NumLines; ++k) {
        if (!treed[k])
            continue;
        m_Terms.set(std::size_t(k) + BEFORE, lines[k], lineCache[k]);
        if (!(bounds[k] >= 0))
            continue;
        // T less its rounding, then the limit on m, both a little smaller
        // than the arithmetic gives.
        const double clear = (bounds[k] * (1 - 1e-9) - 1e-9 * scale - 2 * allowance) / 2;
        if (clear > 0)
            m_Limit[k] = clear * clear * (1 - 1e-9);
    }
}

bool C_NeighbourLines::search(const Eigen::Vector2d& x, std::uint32_t k, double& bestMagnitude,
                              std::uint32_t& bestLine) const
{
    if (k >= m_NumLines || !(std::fabs(x.x()) <= m_Reach && std::fabs(x.y()) <= m_Reach))
        return false;
    constexpr std::uint32_t COUNT = BEFORE + 1 + AFTER;
    double magnitudes[COUNT];
#if defined(__SSE2__)
    const C_TwoLanes X = C_TwoLanes::all(x.x());
    const C_TwoLanes Y = C_TwoLanes::all(x.y());
    for (std::uint32_t j = 0; j < COUNT; j += 2)
        m_Terms.magnitudes(k + j, X, Y).store(magnitudes + j);
#else
    for (std::uint32_t j = 0; j < COUNT; ++j)
        magnitudes[j] = m_Terms.magnitude(k + j, x);
#endif
    // Entry k + j is line k - BEFORE + j; the entries before line 0 and
    // after the last line are NaN and never offered.
    for (std::uint32_t j = 0; j < COUNT; ++j)
        offerLine(magnitudes[j], k - BEFORE + j, bestMagnitude, bestLine);
    return magnitudes[BEFORE] < m_Limit[k];
}

} // namespace railmeas
