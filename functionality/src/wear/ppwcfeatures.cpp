/*
 * Implements features, which are pairs of pointers to profile points with a kind and a tag, and
 * the bounded list that holds them. A feature keeps its ends in the order they were found, while
 * its geometry is worked out from the higher and lower end. The list moves nodes between two
 * rings, active and pool, each closed by a sentinel, so adding and erasing allocate nothing; only
 * setCapacity creates nodes. The option records at the end just store the settings of one kind of
 * search.
 */
#include "ppwcfeatures.h"

#include "diagnostics.h"
#include "ppwcpoint.h"

#include <cmath>
#include <limits>

namespace railmeas {

namespace {

const double NaN = quietNaN();
const double LARGEST = std::numeric_limits<double>::max();

} // namespace

// ---------------------------------------------------------------- C_PPWCFeature

void C_PPWCFeature::init(int32_t kind, S_PPWCPoint* first, S_PPWCPoint* second)
{
    m_kind = kind;
    m_tag = PPWC_TAG_NONE;
    m_first = first;
    m_second = second;
}

void C_PPWCFeature::set(S_PPWCPoint* first, S_PPWCPoint* second, int32_t kind, int32_t tag)
{
    m_first = first;
    m_second = second;
    if (kind != PPWC_KEEP)
        m_kind = kind;
    if (tag != PPWC_KEEP)
        m_tag = tag;
}

double C_PPWCFeature::yExtent() const
{
    RAILMEAS_REQUIRE(m_first != nullptr && m_second != nullptr);
    // Signed: from a low end at y 3, z 1 to a high end at y 1, z 5 this gives -2, and invSlope
    // gives -2 / 4 = -0.5.
    return highEnd()->y - lowEnd()->y;
}

double C_PPWCFeature::zExtent() const
{
    RAILMEAS_REQUIRE(m_first != nullptr && m_second != nullptr);
    return highEnd()->z - lowEnd()->z;
}

double C_PPWCFeature::invSlope() const
{
    const double dz = zExtent();
    // A level feature gets the largest double, so it fails an upper limit on the slope instead of
    // dividing by zero.
    return dz == 0.0 ? LARGEST : yExtent() / dz;
}

bool C_PPWCFeature::yDescending() const
{
    RAILMEAS_REQUIRE(m_first != nullptr && m_second != nullptr);
    // Equal y counts as descending.
    return lowEnd()->y >= highEnd()->y;
}

int C_PPWCFeature::zDirection() const
{
    RAILMEAS_REQUIRE(m_first != nullptr && m_second != nullptr);
    if (m_second->z > m_first->z)
        return 1;
    if (m_second->z < m_first->z)
        return -1;
    return 0;
}

bool C_PPWCFeature::overlapsZ(const C_PPWCFeature& other) const
{
    RAILMEAS_REQUIRE(m_first != nullptr && m_second != nullptr);
    RAILMEAS_REQUIRE(other.m_first != nullptr && other.m_second != nullptr);
    // Touching counts as overlap: heights 0 to 2 and 2 to 5 overlap, and their gap is 0.
    return other.highEnd()->z >= lowEnd()->z && highEnd()->z >= other.lowEnd()->z;
}

double C_PPWCFeature::gapZ(const C_PPWCFeature& other) const
{
    if (overlapsZ(other))
        return 0.0;
    if (other.highEnd()->z < lowEnd()->z)
        return lowEnd()->z - other.highEnd()->z;
    // Reached only when other lies above: 0 to 1 against 3 to 4 gives 3 - 1 = 2.
    return other.lowEnd()->z - highEnd()->z;
}

S_PPWCPoint* C_PPWCFeature::upperEnd(const C_PPWCFeature& other) const
{
    RAILMEAS_REQUIRE(m_first != nullptr && m_second != nullptr);
    RAILMEAS_REQUIRE(other.m_first != nullptr && other.m_second != nullptr);
    S_PPWCPoint* mine = highEnd();
    S_PPWCPoint* theirs = other.highEnd();
    // On equal heights this feature's own end is kept; lowerEnd does the same.
    return theirs->z > mine->z ? theirs : mine;
}

S_PPWCPoint* C_PPWCFeature::lowerEnd(const C_PPWCFeature& other) const
{
    RAILMEAS_REQUIRE(m_first != nullptr && m_second != nullptr);
    RAILMEAS_REQUIRE(other.m_first != nullptr && other.m_second != nullptr);
    S_PPWCPoint* mine = lowEnd();
    S_PPWCPoint* theirs = other.lowEnd();
    return theirs->z < mine->z ? theirs : mine;
}

double C_PPWCFeature::joinedZExtent(const C_PPWCFeature& other) const
{
    return upperEnd(other)->z - lowerEnd(other)->z;
}

double C_PPWCFeature::joinedInvSlope(const C_PPWCFeature& other) const
{
    const double dz = joinedZExtent(other);
    // Unlike invSlope, a level pair yields NaN, which makes every ordered comparison with a limit
    // false.
    if (dz == 0.0)
        return NaN;
    return (upperEnd(other)->y - lowerEnd(other)->y) / dz;
}

void C_PPWCFeature::merge(const C_PPWCFeature& other, int32_t kind, int32_t tag)
{
    // The direction and both outer ends are taken before set overwrites the ends they are read
    // from. A feature running down from z 5 to 3, merged with one from 3 to 1, keeps running down,
    // from 5 to 1. If both are level, the lower end becomes first.
    int direction = zDirection();
    if (direction == 0)
        direction = other.zDirection();
    S_PPWCPoint* upper = upperEnd(other);
    S_PPWCPoint* lower = lowerEnd(other);
    if (direction < 0)
        set(upper, lower, kind, tag);
    else
        set(lower, upper, kind, tag);
}

// ---------------------------------------------------------------- C_PPWCFeatureList

const C_PPWCFeature C_PPWCFeatureList::dummyItem;

C_PPWCFeatureList::~C_PPWCFeatureList()
{
    for (Node* sentinel : {&m_active, &m_pool}) {
        Node* node = sentinel->next;
        while (node != sentinel) {
            // Read before the delete, as the node's links are gone afterwards. The sentinels are
            // members of the list and are not deleted.
            Node* following = node->next;
            delete node;
            node = following;
        }
    }
}

void C_PPWCFeatureList::unlink(Node* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // Linked to itself, the node no longer refers to its old ring, so a caller that needs the
    // neighbour must fetch it first.
    node->prev = node->next = node;
}

void C_PPWCFeatureList::linkBefore(Node* node, Node* before)
{
    node->prev = before->prev;
    node->next = before;
    // Must run before the next line, while before->prev still names the old neighbour. Passing a
    // sentinel as before appends at the back of its ring.
    before->prev->next = node;
    before->prev = node;
}

void C_PPWCFeatureList::setCapacity(int32_t capacity)
{
    RAILMEAS_REQUIRE(capacity >= 0);
    while (this->capacity() < capacity) {
        Node* node = new Node;
        node->item = dummyItem;
        linkBefore(node, &m_pool);
        ++m_freeCount;
    }
    // Shrinking gives up free nodes first and only then features, newest first. With 3 features
    // and 2 free nodes, a capacity of 2 deletes both free nodes and the last feature. Iterators to
    // deleted nodes become invalid.
    while (this->capacity() > capacity && m_freeCount > 0) {
        Node* node = m_pool.prev;
        unlink(node);
        delete node;
        --m_freeCount;
    }
    while (this->capacity() > capacity) {
        Node* node = m_active.prev;
        unlink(node);
        delete node;
        --m_activeCount;
    }
}

void C_PPWCFeatureList::clear()
{
    while (m_active.next != &m_active)
        erase(begin());
}

C_PPWCFeatureList::iterator C_PPWCFeatureList::add(const C_PPWCFeature& feature)
{
    Node* node = nullptr;
    if (m_freeCount > 0) {
        node = m_pool.next;
        --m_freeCount;
        ++m_activeCount;
    } else if (m_activeCount > 0) {
        // A full list of A, B, C becomes B, C, D when D is added. The node is reused, so a pointer
        // or iterator to A now shows D; copy a feature that must outlive an add.
        node = m_active.next;  // recycle the oldest feature
    } else {
        return end();
    }
    unlink(node);
    node->item = feature;
    linkBefore(node, &m_active);
    return iterator(node);
}

C_PPWCFeatureList::iterator C_PPWCFeatureList::insertBefore(iterator position, const C_PPWCFeature& feature)
{
    // Unlike add, a full list refuses the feature rather than dropping the oldest. The end
    // iterator signals this, as a successful insert returns a real node.
    if (m_freeCount == 0)
        return end();
    Node* node = m_pool.next;
    unlink(node);
    --m_freeCount;
    ++m_activeCount;
    node->item = feature;
    linkBefore(node, position.m_node);
    return iterator(node);
}

C_PPWCFeatureList::iterator C_PPWCFeatureList::erase(iterator position)
{
    RAILMEAS_REQUIRE(position.m_node != nullptr && position.m_node != &m_active);
    Node* node = position.m_node;
    // Fetched before unlink points the node at itself. Returning it lets a caller go on walking
    // after an erase.
    Node* following = node->next;
    unlink(node);
    // Clears the point pointers, so pooled nodes hold no reference to a profile.
    node->item = dummyItem;
    linkBefore(node, &m_pool);
    --m_activeCount;
    ++m_freeCount;
    return iterator(following);
}

// ---------------------------------------------------------------- option records

void S_PPWCEdgeOpts::init(double minLength_, double minRatio_, double direction_, double lockLength_, int32_t tag_)
{
    // The kind follows from the record type, whereas the limits are stored unchecked, here and in
    // the records below.
    kind = PPWC_EDGE;
    tag = tag_;
    minLength = minLength_;
    minRatio = minRatio_;
    direction = direction_;
    lockLength = lockLength_;
}

void S_PPWCFaceOpts::init(double maxDeviation_, double maxSlope_, double minLength_, int32_t tag_)
{
    kind = PPWC_FACE;
    tag = tag_;
    maxDeviation = maxDeviation_;
    maxSlope = maxSlope_;
    minLength = minLength_;
}

void S_PPWCArchOpts::init(double maxDeviation_, double bulge_, double maxSlope_, double minLength_, int32_t tag_)
{
    kind = PPWC_ARCH;
    tag = tag_;
    // Here bulge comes second, where the face record takes maxSlope; all are doubles, so the
    // compiler does not notice swapped arguments.
    maxDeviation = maxDeviation_;
    bulge = bulge_;
    maxSlope = maxSlope_;
    minLength = minLength_;
}

void S_PPWCMonoOpts::init(double minHeight_, double direction_, double maxZJump_, double backTolerance_, int32_t tag_)
{
    kind = PPWC_MONOTONE;
    tag = tag_;
    minHeight = minHeight_;
    direction = direction_;
    maxZJump = maxZJump_;
    backTolerance = backTolerance_;
}

void S_PPWCTailOpts::init(double maxWidth_, double maxHeight_, double maxZJump_, double maxYJump_, int32_t tag_)
{
    kind = PPWC_TAIL;
    tag = tag_;
    maxWidth = maxWidth_;
    maxHeight = maxHeight_;
    // The z limit comes before the y limit. The tail search after a failed hook search passes the
    // same value for both.
    maxZJump = maxZJump_;
    maxYJump = maxYJump_;
}

} // namespace railmeas
