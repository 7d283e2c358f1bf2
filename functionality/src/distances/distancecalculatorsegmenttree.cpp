/*
 * Finds the segment nearest to a point by trying quick proofs first and a tree of boxes last.
 * build sets aside the lines whose arithmetic could fail, and arranges the others in cells, a
 * grid, a tree and lists of neighbours. nearest then runs its stages in a fixed order, all of them
 * sharing one S_Best, so that a value found early narrows the reach of the later stages.
 * S_SearchState carries the last line, the leaf hint and the pauses from point to point, while the
 * built structures are only read.
 */
#include "distancecalculatorsegmenttree.h"

#include "distancecalculatorsegment.h"
#include "processorcount.h"

#include <algorithm>
#include <cmath>

namespace railmeas {

namespace {

// The starting magnitude of a search: a result counts only when it is below this.
const double LARGEST = std::numeric_limits<double>::max();
const double INF = std::numeric_limits<double>::infinity();
// Larger than any real line number, so that a real line wins a tie against it; it also marks the
// padding entries of m_Line.
constexpr std::uint32_t NO_LINE = std::numeric_limits<std::uint32_t>::max();
// Points searched without the grid after one settled among the hint's
// nearby leaves.
constexpr std::int32_t NEAR_HINT_GRID_PAUSE = 16;

// Coordinates beyond this magnitude may make squares overflow: such
// segments and points are searched in full.
constexpr double LARGEST_TREED_COORDINATE = 1e150;
// Segments shorter than this (squared) have normals that lost precision.
constexpr double SHORTEST_TREED_SQUARED_LENGTH = 1e-280;

// Whether the line's squares and normal can be relied on in the box proofs. A segment of zero
// length qualifies, but one that is merely very short does not.
bool treeable(const ProfileLine& line)
{
    // The negated comparison also turns away NaN. The check comes before the squares below:
    // differences of at most 2e150 give a sum of at most 8e300, which does not overflow.
    const double coordinates[] = {line.first.x(), line.first.y(), line.second.x(), line.second.y()};
    for (double c : coordinates)
        if (!(std::fabs(c) <= LARGEST_TREED_COORDINATE))
            return false;
    const double dx = line.second.x() - line.first.x();
    const double dy = line.second.y() - line.first.y();
    return (dx == 0 && dy == 0) || dx * dx + dy * dy >= SHORTEST_TREED_SQUARED_LENGTH;
}

bool withinTreedRange(const Eigen::Vector2d& x)
{
    return std::fabs(x.x()) <= LARGEST_TREED_COORDINATE && std::fabs(x.y()) <= LARGEST_TREED_COORDINATE;
}

} // namespace

namespace {

// Fewer items than this per part (lines, leaves) are not worth a thread.
constexpr std::size_t LEAST_ITEMS_PER_PART = 32;

// Threads for a number of items, at least one: with 8 parts asked for, 100 items give 100 / 32 =
// 3, and 20 items give 1. The inner max keeps the clamp's upper limit from falling below its lower
// one.
std::size_t partsFor(std::size_t parts, std::size_t items)
{
    return std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(1, items / LEAST_ITEMS_PER_PART));
}

} // namespace

// The steps depend on each other: the nodes need the centres, the neighbour lists need the leaves,
// and the bounds of the neighbouring lines need the nodes and m_Line. A second call replaces
// everything the first one built.
void C_SegmentTree::build(const ProfileLines& lines, const S_LineEquation* lineCache, const S_ProfileArrays& sample,
                          std::size_t parts)
{
    // Only the addresses are kept, so lines and lineCache must stay alive and unchanged for as
    // long as points are searched.
    m_Lines = &lines;
    m_LineCache = lineCache;
    m_Untreed.clear();
    m_Order.clear();
    m_Nodes.clear();
    m_Leaves.clear();
    m_Scale = 0;
    const std::uint32_t numLines = std::uint32_t(lines.size());
    m_CentreX.resize(numLines);
    m_CentreY.resize(numLines);
    for (std::uint32_t k = 0; k < numLines; ++k) {
        const ProfileLine& line = lines[k];
        if (!treeable(line)) {
            m_Untreed.push_back(k);
            continue;
        }
        m_Order.push_back(k);
        m_CentreX[k] = 0.5 * line.first.x() + 0.5 * line.second.x();
        m_CentreY[k] = 0.5 * line.first.y() + 0.5 * line.second.y();
        m_Scale = std::max({m_Scale, std::fabs(line.first.x()), std::fabs(line.first.y()), std::fabs(line.second.x()),
                            std::fabs(line.second.y())});
    }
    // Both are built before buildNode, which reorders m_Order. Here it still ascends by line
    // number, and the lists of the cells and the grid rely on that.
    m_Cells.build(lines, lineCache, m_Order, m_Scale, sample, parts);
    m_Grid.build(lines, lineCache, m_Order, m_Scale);
    const std::size_t treed = m_Order.size();
    if (treed != 0) {
        m_Nodes.emplace_back(); // the root, filled in below
        // A negative code means a leaf, so the lines fit into one leaf and nothing has filled the
        // root yet.
        const std::int32_t only = buildNode(0, std::uint32_t(treed));
        if (only < 0) {
            // A single leaf: the root holds it beside an empty child.
            S_Node& root = m_Nodes[0];
            boxOf(only, root.minX[0], root.minY[0], root.maxX[0], root.maxY[0]);
            root.child[0] = only;
            root.minX[1] = root.minY[1] = INF;
            root.maxX[1] = root.maxY[1] = -INF;
            // The empty child names the same leaf, so that a visit to it stays valid. That happens
            // while no value is found, when the reach overflows to infinity and no longer shuts
            // out an infinite distance; the lines are then just offered twice.
            root.child[1] = only;
        }
    }
    buildNeighbours(parts);
    // The columns in leaf order, padded so that a leaf's pairs can always
    // be loaded whole.
    const std::size_t padded = treed + LEAF_SEGMENTS;
    m_Terms.assign(padded);
    m_Line.assign(padded, NO_LINE);
    for (std::size_t i = 0; i < treed; ++i) {
        const std::uint32_t k = m_Order[i];
        m_Terms.set(i, lines[k], lineCache[k]);
        m_Line[i] = k;
    }
    buildNeighbourLines(lines, lineCache, parts);
}

// Gives each treed line the distance from its box to the nearest treed box outside its window of
// line numbers, and hands these bounds to m_NeighbourLines. It reads the nodes and m_Line, so both
// must be complete.
void C_SegmentTree::buildNeighbourLines(const ProfileLines& lines, const S_LineEquation* lineCache,
                                        std::size_t parts)
{
    const std::uint32_t numLines = std::uint32_t(lines.size());
    m_Treed.assign(numLines, false);
    for (std::uint32_t k : m_Order)
        m_Treed[k] = true;
    // Lines outside the tree keep -1, as the loop below runs over m_Order only.
    m_LineBound.assign(numLines, -1.0);
    // Each line's bound on its own: in runs on the parts.
    inRuns(partsFor(parts, m_Order.size()), m_Order.size(), [&](std::size_t, std::size_t firstLine, std::size_t endLine) {
        // The parts write to different elements, because a line number occurs once in m_Order; the
        // tree itself is only read here.
        for (std::size_t t = firstLine; t < endLine; ++t) {
            const std::uint32_t k = m_Order[t];
            const ProfileLine& line = lines[k];
            const double box[4] = {std::min(line.first.x(), line.second.x()),
                                   std::min(line.first.y(), line.second.y()),
                                   std::max(line.first.x(), line.second.x()),
                                   std::max(line.first.y(), line.second.y())};
            // Line numbers are unsigned, so the window is cut off at 0 instead of wrapping round.
            // Its upper end may pass the last line, as it is used for comparisons only.
            const std::uint32_t first = k >= C_NeighbourLines::BEFORE ? k - C_NeighbourLines::BEFORE : 0;
            m_LineBound[k] = std::sqrt(nearestBoxOutside(box, first, k + C_NeighbourLines::AFTER));
        }
    });
    m_NeighbourLines.build(lines, lineCache, m_Treed, m_Scale, m_LineBound);
}

// The smallest squared distance from box (minX, minY, maxX, maxY) to the box
// of a tree line outside [first, last]; infinity when there is none.
double C_SegmentTree::nearestBoxOutside(const double* box, std::uint32_t first, std::uint32_t last) const
{
    // Infinity here also makes the strict comparisons below leave out the empty child of a root
    // with a single leaf.
    double best = INF;
    if (m_Nodes.empty())
        return best;
    struct S_Pending
    {
        std::int32_t child;
        double squaredDistance;
    };
    // Each level leaves at most one sibling waiting, and halving the number of leaves keeps the
    // tree within about 32 levels for 32-bit line numbers, so 128 entries are enough.
    S_Pending stack[128];
    int depth = 0;
    stack[depth++] = S_Pending{0, 0.0};
    while (depth > 0) {
        const S_Pending pending = stack[--depth];
        // Looked at again here, because best may have shrunk since the entry was pushed. An equal
        // distance can be dropped, as only the smallest value is wanted and not its line.
        if (pending.squaredDistance >= best)
            continue;
        if (pending.child < 0) {
            const S_Leaf& leaf = m_Leaves[std::size_t(~pending.child)];
            for (std::uint32_t i = leaf.begin; i < leaf.begin + leaf.count; ++i) {
                const std::uint32_t k = m_Line[i];
                if (k >= first && k <= last)
                    continue;
                const ProfileLine& line = (*m_Lines)[k];
                const double other[4] = {std::min(line.first.x(), line.second.x()),
                                         std::min(line.first.y(), line.second.y()),
                                         std::max(line.first.x(), line.second.x()),
                                         std::max(line.first.y(), line.second.y())};
                best = std::min(best, boxSquaredDistance(box, other));
            }
            continue;
        }
        const S_Node& node = m_Nodes[std::size_t(pending.child)];
        double squared[2];
        for (int side = 0; side < 2; ++side) {
            const double child[4] = {node.minX[side], node.minY[side], node.maxX[side], node.maxY[side]};
            squared[side] = boxSquaredDistance(box, child);
        }
        // The nearer child is pushed last and so popped first, which lowers best early and lets
        // more of the waiting entries be dropped.
        const int nearer = squared[1] < squared[0] ? 1 : 0;
        const int farther = 1 - nearer;
        if (squared[farther] < best)
            stack[depth++] = S_Pending{node.child[farther], squared[farther]};
        if (squared[nearer] < best)
            stack[depth++] = S_Pending{node.child[nearer], squared[nearer]};
    }
    return best;
}

// The lines m_Order[begin, end) as a subtree; returns its child code. The
// root (node 0) is made by the caller; a range of more than one leaf fills it.
std::int32_t C_SegmentTree::buildNode(std::uint32_t begin, std::uint32_t end)
{
    // Leaf codes are the complement of the leaf's index: leaf 0 is -1 and leaf 3 is -4, so they
    // never collide with node numbers, which start at 0.
    if (end - begin <= LEAF_SEGMENTS) {
        m_Leaves.push_back(S_Leaf{begin, end - begin});
        return ~std::int32_t(m_Leaves.size() - 1);
    }
    // Split at the median box centre along the wider spread of centres,
    // into whole leaves where it can.
    double lowX = INF, highX = -INF, lowY = INF, highY = -INF;
    for (std::uint32_t i = begin; i < end; ++i) {
        const std::uint32_t k = m_Order[i];
        lowX = std::min(lowX, m_CentreX[k]);
        highX = std::max(highX, m_CentreX[k]);
        lowY = std::min(lowY, m_CentreY[k]);
        highY = std::max(highY, m_CentreY[k]);
    }
    // Both arrays go by line number and not by position, so reordering m_Order leaves them valid.
    const std::vector<double>& key = highX - lowX >= highY - lowY ? m_CentreX : m_CentreY;
    const std::uint32_t leaves = (end - begin + LEAF_SEGMENTS - 1) / LEAF_SEGMENTS;
    // The left side gets whole leaves. If a leaf held 4 lines, 10 lines would make 3 leaves and
    // split into 8 and 2. With two leaves or more, middle lies strictly between begin and end, so
    // both sides have lines and the recursion ends.
    const std::uint32_t middle = begin + (leaves + 1) / 2 * LEAF_SEGMENTS;
    // The line number breaks ties between equal centres, so that which lines go to which side is
    // fully determined.
    std::nth_element(m_Order.begin() + begin, m_Order.begin() + middle, m_Order.begin() + end,
                     [&key](std::uint32_t a, std::uint32_t b) { return key[a] < key[b] || (key[a] == key[b] && a < b); });

    const bool isRoot = begin == 0 && end == m_Order.size();
    // The node takes its place before its children are built. It is kept as an index, because the
    // recursion grows m_Nodes and may move its elements.
    const std::int32_t self = isRoot ? 0 : std::int32_t(m_Nodes.size());
    if (!isRoot)
        m_Nodes.emplace_back();
    const std::int32_t left = buildNode(begin, middle);
    const std::int32_t right = buildNode(middle, end);
    S_Node& node = m_Nodes[std::size_t(self)];
    node.child[0] = left;
    node.child[1] = right;
    for (int side = 0; side < 2; ++side) {
        double minX, minY, maxX, maxY;
        // The children are complete by now, so their boxes can be read from their own nodes or
        // leaves without walking the whole subtree.
        boxOf(node.child[side], minX, minY, maxX, maxY);
        S_Node& filled = m_Nodes[std::size_t(self)]; // boxOf does not grow the nodes
        filled.minX[side] = minX;
        filled.minY[side] = minY;
        filled.maxX[side] = maxX;
        filled.maxY[side] = maxY;
    }
    return self;
}

// Lists for each leaf the leaves with the nearest boxes, and a lower bound on the distance to the
// nearest leaf left out. searchNearHint needs that bound to show that the list is enough.
void C_SegmentTree::buildNeighbours(std::size_t parts)
{
    const std::size_t leaves = m_Leaves.size();
    m_LeafBoxes.resize(4 * leaves);
    for (std::size_t l = 0; l < leaves; ++l)
        boxOf(~std::int32_t(l), m_LeafBoxes[4 * l], m_LeafBoxes[4 * l + 1], m_LeafBoxes[4 * l + 2],
              m_LeafBoxes[4 * l + 3]);
    // A negative bound means that the leaf's list must not be used; this stays so for all leaves
    // when there are too many to compare in pairs.
    m_NeighbourBound.assign(leaves, -1.0);
    m_Neighbours.assign(leaves * NEIGHBOURS, -1);
    m_NeighbourBoxes.clear();
    if (leaves > MOST_LISTED_LEAVES)
        return; // every pair of leaves would cost more than it saves
    m_NeighbourBoxes.resize(leaves * 4 * NEIGHBOURS);
    // Each leaf's neighbours on their own: in runs on the parts.
    inRuns(partsFor(parts, leaves), leaves, [&](std::size_t, std::size_t firstLeaf, std::size_t endLeaf) {
        // Scratch of one run, so the threads share no working memory; each leaf writes to its own
        // slots of the result arrays.
        std::vector<std::pair<double, std::int32_t>> others;
        for (std::size_t l = firstLeaf; l < endLeaf; ++l) {
            others.clear();
            for (std::size_t m = 0; m < leaves; ++m)
                if (m != l)
                    others.emplace_back(boxSquaredDistance(&m_LeafBoxes[4 * l], &m_LeafBoxes[4 * m]), std::int32_t(m));
            const std::size_t listed = std::min<std::size_t>(NEIGHBOURS, others.size());
            // One more than is listed gets sorted, since the first leaf left out supplies the
            // bound. Equal distances are ordered by leaf number, so the lists do not depend on the
            // number of parts.
            std::partial_sort(others.begin(), others.begin() + std::ptrdiff_t(std::min(listed + 1, others.size())),
                              others.end());
            double* boxes = &m_NeighbourBoxes[l * 4 * NEIGHBOURS];
            for (std::size_t j = 0; j < NEIGHBOURS; ++j) {
                const bool isListed = j < listed;
                if (isListed)
                    m_Neighbours[l * NEIGHBOURS + j] = others[j].second;
                // Stored by side, all minX first, then minY, maxX and maxY, so that two neighbours
                // can be loaded at once. Unused slots get an inverted infinite box, whose distance
                // to a finite point is infinite.
                for (std::size_t c = 0; c < 4; ++c)
                    boxes[c * NEIGHBOURS + j] =
                        isListed ? m_LeafBoxes[4 * std::size_t(others[j].second) + c] : (c < 2 ? INF : -INF);
            }
            if (others.size() <= listed) {
                m_NeighbourBound[l] = INF; // every other leaf listed
            } else {
                // Reduced by more than the rounding of the box distances, so it stays a lower
                // bound. Boxes that touch give 0 less the allowance, a negative value when m_Scale
                // is not 0, and the list then goes unused.
                const double bound = std::sqrt(others[listed].first) * (1 - 1e-12) - 4e-12 * m_Scale;
                m_NeighbourBound[l] = std::max(bound, -1.0);
            }
        }
    });
}

// Takes a leaf's box from its lines and a node's box from the two child boxes it stores, which
// must already be filled. Lines are looked up through m_Order, as m_Line is not filled until the
// tree stands.
void C_SegmentTree::boxOf(std::int32_t child, double& minX, double& minY, double& maxX, double& maxY) const
{
    minX = minY = INF;
    maxX = maxY = -INF;
    if (child < 0) {
        const S_Leaf& leaf = m_Leaves[std::size_t(~child)];
        for (std::uint32_t i = leaf.begin; i < leaf.begin + leaf.count; ++i) {
            const ProfileLine& line = (*m_Lines)[m_Order[i]];
            minX = std::min({minX, line.first.x(), line.second.x()});
            minY = std::min({minY, line.first.y(), line.second.y()});
            maxX = std::max({maxX, line.first.x(), line.second.x()});
            maxY = std::max({maxY, line.first.y(), line.second.y()});
        }
        return;
    }
    const S_Node& node = m_Nodes[std::size_t(child)];
    for (int side = 0; side < 2; ++side) {
        minX = std::min(minX, node.minX[side]);
        minY = std::min(minY, node.minY[side]);
        maxX = std::max(maxX, node.maxX[side]);
        maxY = std::max(maxY, node.maxY[side]);
    }
}

// Computes all magnitudes of the leaf first and offers them afterwards. The order of the lines
// within a leaf does not matter, since offerLine settles ties by line number.
void C_SegmentTree::searchLeaf(std::int32_t leafIndex, const Eigen::Vector2d& x, double& bestMagnitude,
                               std::uint32_t& bestLine) const
{
    const S_Leaf& leaf = m_Leaves[std::size_t(leafIndex)];
    double magnitudes[LEAF_SEGMENTS];
    std::uint32_t i = 0;
#if defined(__SSE2__)
    const C_TwoLanes X = C_TwoLanes::all(x.x());
    const C_TwoLanes Y = C_TwoLanes::all(x.y());
    // With an odd count the last pair reaches one entry past the leaf, into the next leaf or the
    // padding. The loop below stops at count and ignores that lane, but magnitudes must have room
    // for it, so LEAF_SEGMENTS has to be even.
    for (; i < leaf.count; i += 2) {
        m_Terms.magnitudes(leaf.begin + i, X, Y).store(magnitudes + i);
    }
#else
    for (; i < leaf.count; ++i)
        magnitudes[i] = m_Terms.magnitude(leaf.begin + i, x);
#endif
    for (std::uint32_t j = 0; j < leaf.count; ++j)
        offerLine(magnitudes[j], m_Line[leaf.begin + j], bestMagnitude, bestLine);
}

// The rounding allowance as a length. It grows with the coordinates of the point and of the lines,
// because the error of their differences does; the last term keeps it above zero when all of them
// are 0.
double C_SegmentTree::margin(const Eigen::Vector2d& x) const
{
    return 1e-12 * (2 * (std::fabs(x.x()) + std::fabs(x.y())) + 2 * m_Scale) + 1e-150;
}

// Goes through the lines that the boxes cannot vouch for, one by one. No later stage covers them,
// so this has to run for each point before any stage may declare the best final.
void C_SegmentTree::offerUntreed(const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter, S_Best& best) const
{
    const ProfileLines& lines = *m_Lines;
    for (std::uint32_t k : m_Untreed)
        offerLine(std::fabs(segmentSignedSquaredDistance(lines[k].first, lines[k].second, m_LineCache[k], x,
                                                         lmsCenter)),
                  k, best.magnitude, best.line);
}

// Tries the lines around the last result. After four misses in a row the next 64 points skip this
// stage, and a single success sets the count back to 0.
bool C_SegmentTree::searchNeighbourLines(const Eigen::Vector2d& x, S_SearchState& state, S_Best& best) const
{
    if (state.linePause > 0) {
        --state.linePause;
        return false;
    }
    const bool settled = m_NeighbourLines.search(x, state.line, best.magnitude, best.line);
    state.lineMisses = settled ? 0 : state.lineMisses + 1;
    if (state.lineMisses == 4) {
        state.lineMisses = 0;
        state.linePause = 64;
    }
    return settled;
}

bool C_SegmentTree::searchGrid(const Eigen::Vector2d& x, S_SearchState& state, S_Best& best) const
{
    // Where the points lie too far from the reference for the grid to
    // settle them, it is left out for a while.
    if (state.gridPause > 0) {
        --state.gridPause;
        return false;
    }
    // Even when this fails, the best keeps the improvements from the rings, and the tree search
    // starts from them. The eighth miss in a row makes the next 256 points skip the grid.
    const bool settled = m_Grid.search(x, margin(x), best.magnitude, best.line);
    state.gridMisses = settled ? 0 : state.gridMisses + 1;
    if (state.gridMisses == 8) {
        state.gridMisses = 0;
        state.gridPause = 256;
    }
    return settled;
}

void C_SegmentTree::searchLeaf(std::int32_t leaf, const Eigen::Vector2d& x, S_Best& best) const
{
    const std::uint32_t before = best.line;
    searchLeaf(leaf, x, best.magnitude, best.line);
    // The leaf is recorded only when it supplied a new best line, so it becomes the hint for the
    // next point. The hint decides where the tree search starts, not which line it finds.
    if (best.line != before)
        best.leaf = leaf;
}

// Tries to settle x with the hint leaf's listed neighbours. The caller must have searched the hint
// leaf itself already, as it is not in its own list. A false result leaves the best unchanged.
bool C_SegmentTree::searchNearHint(const Eigen::Vector2d& x, double allowance, std::int32_t hint, S_Best& best) const
{
    if (m_NeighbourBound[std::size_t(hint)] < 0)
        return false; // no list for this leaf
    const double* box = &m_LeafBoxes[4 * std::size_t(hint)];
    const double point[4] = {x.x(), x.y(), x.x(), x.y()};
    const double fromHint = std::sqrt(boxSquaredDistance(box, point)) * (1 + 1e-12);
    // A leaf left out lies at least the bound from the hint's box, and so at least the bound less
    // fromHint from x. With a bound of 10, fromHint 2 and a best of 9, clear is about 8 and 64 >
    // 9: no leaf left out can matter.
    const double clear = m_NeighbourBound[std::size_t(hint)] - fromHint - allowance;
    double reach = reachOf(best.magnitude, allowance);
    if (!(clear > 0 && clear * clear > reach))
        return false;
    const double* boxes = &m_NeighbourBoxes[std::size_t(hint) * 4 * NEIGHBOURS];
    double squared[NEIGHBOURS];
#if defined(__SSE2__)
    const C_TwoLanes X = C_TwoLanes::all(x.x());
    const C_TwoLanes Y = C_TwoLanes::all(x.y());
    const __m128d zero = _mm_setzero_pd();
    for (std::uint32_t j = 0; j < NEIGHBOURS; j += 2) {
        const auto column = [&](std::uint32_t c) { return C_TwoLanes::load(boxes + c * NEIGHBOURS + j); };
        // At most one of the two differences is positive, and inside the box neither is. For a box
        // from 2 to 5 and x at 7 they are -5 and 2, so the gap is 2.
        const C_TwoLanes gapX{_mm_max_pd(_mm_max_pd((column(0) - X).v, (X - column(2)).v), zero)};
        const C_TwoLanes gapY{_mm_max_pd(_mm_max_pd((column(1) - Y).v, (Y - column(3)).v), zero)};
        (gapX * gapX + gapY * gapY).store(squared + j);
    }
#else
    for (std::uint32_t j = 0; j < NEIGHBOURS; ++j) {
        const double neighbour[4] = {boxes[j], boxes[NEIGHBOURS + j], boxes[2 * NEIGHBOURS + j],
                                     boxes[3 * NEIGHBOURS + j]};
        squared[j] = boxSquaredDistance(neighbour, point);
    }
#endif
    for (std::uint32_t j = 0; j < NEIGHBOURS; ++j) {
        // The reach is finite here, because the test above fails for an infinite one. Unused slots
        // at infinite distance are therefore skipped, and their leaf number -1 is never used.
        if (squared[j] > reach)
            continue; // also where no leaf is listed
        searchLeaf(m_Neighbours[std::size_t(hint) * NEIGHBOURS + j], x, best);
        reach = reachOf(best.magnitude, allowance);
    }
    return true;
}

// Searches the tree from the root with the best so far as the limit. searched is a leaf already
// offered, or -1 for none, which no leaf index equals.
void C_SegmentTree::descend(const Eigen::Vector2d& x, double allowance, std::int32_t searched, S_Best& best) const
{
    struct S_Pending
    {
        std::int32_t child;
        double squaredDistance;
    };
    S_Pending stack[128];
    int depth = 0;
    stack[depth++] = S_Pending{0, 0.0};
    double reach = reachOf(best.magnitude, allowance);
#if defined(__SSE2__)
    const C_TwoLanes X = C_TwoLanes::all(x.x());
    const C_TwoLanes Y = C_TwoLanes::all(x.y());
    const C_TwoLanes zero = C_TwoLanes::all(0.0);
#endif
    while (depth > 0) {
        const S_Pending pending = stack[--depth];
        // The reach may have shrunk since this entry was pushed. An entry exactly at the reach is
        // still followed, since it might hold an equal value of an earlier line.
        if (pending.squaredDistance > reach)
            continue;
        if (pending.child < 0) {
            if (~pending.child != searched) {
                searchLeaf(~pending.child, x, best);
                reach = reachOf(best.magnitude, allowance);
            }
            continue;
        }
        const S_Node& node = m_Nodes[std::size_t(pending.child)];
        double squared[2];
#if defined(__SSE2__)
        const C_TwoLanes outX{_mm_max_pd(_mm_max_pd((C_TwoLanes::loadAligned(node.minX) - X).v,
                                                    (X - C_TwoLanes::loadAligned(node.maxX)).v),
                                         zero.v)};
        const C_TwoLanes outY{_mm_max_pd(_mm_max_pd((C_TwoLanes::loadAligned(node.minY) - Y).v,
                                                    (Y - C_TwoLanes::loadAligned(node.maxY)).v),
                                         zero.v)};
        (outX * outX + outY * outY).store(squared);
#else
        for (int side = 0; side < 2; ++side) {
            const double outX = std::max({node.minX[side] - x.x(), x.x() - node.maxX[side], 0.0});
            const double outY = std::max({node.minY[side] - x.y(), x.y() - node.maxY[side], 0.0});
            squared[side] = outX * outX + outY * outY;
        }
#endif
        // The nearer child on top, so that it is searched first.
        const int nearer = squared[1] < squared[0] ? 1 : 0;
        const int farther = 1 - nearer;
        if (squared[farther] <= reach)
            stack[depth++] = S_Pending{node.child[farther], squared[farther]};
        if (squared[nearer] <= reach)
            stack[depth++] = S_Pending{node.child[nearer], squared[nearer]};
    }
}

// Returns false when no line gives a usable value. state is changed along the way, so searches
// running at the same time each need their own; a stale hint or pause costs time but not
// correctness.
bool C_SegmentTree::nearest(const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter, S_SearchState& state,
                            double& signedSquare) const
{
    if (x.hasNaN())
        return false; // no comparison holds: no line gives a value
    const ProfileLines& lines = *m_Lines;
    // Squares could overflow for such a point, so the bounds prove nothing and all lines are
    // compared directly.
    if (!withinTreedRange(x)) {
        std::uint32_t line = NO_LINE;
        return nearestOfAllLines(lines, m_LineCache, x, lmsCenter, signedSquare, line);
    }
    S_Best best{LARGEST, NO_LINE, state.hint};
    offerUntreed(x, lmsCenter, best);
    // The cells come before the hint's nearby leaves even where the last
    // point settled among those: over a finely cut, jagged outline with the
    // points some pieces off it, the leaves' boxes prove less than a cell's
    // sorted list, and in scanner order the points would go the slower way.
    if (!searchNeighbourLines(x, state, best) && !m_Cells.search(x, best.magnitude, best.line) &&
        !searchGrid(x, state, best) && !m_Nodes.empty()) {
        const double allowance = margin(x);
        const std::int32_t hint = state.hint;
        // The hint may be unset or stem from a tree with more leaves, so it is checked against
        // this one before it is used as an index.
        const bool hinted = hint >= 0 && std::size_t(hint) < m_Leaves.size();
        if (hinted)
            searchLeaf(hint, x, best);
        // The hint's leaf has been searched by now, which usually gives a small reach, and the
        // proof inside needs one to succeed.
        if (hinted && searchNearHint(x, allowance, hint, best)) {
            // The next points will likely be settled here too: the grid
            // waits a little.
            state.gridPause = std::max(state.gridPause, NEAR_HINT_GRID_PAUSE);
        } else {
            descend(x, allowance, hinted ? hint : -1, best);
        }
        state.hint = best.leaf;
    }
    // Nothing was below the starting value, for instance because there are no lines; best.line may
    // then be NO_LINE and must not be used as an index.
    if (!(best.magnitude < LARGEST))
        return false;
    state.line = best.line;
    // The stages compared magnitudes only, so the winner's value is worked out once more to
    // recover its sign.
    signedSquare = segmentSignedSquaredDistance(lines[best.line].first, lines[best.line].second,
                                                m_LineCache[best.line], x, lmsCenter);
    return true;
}

} // namespace railmeas
