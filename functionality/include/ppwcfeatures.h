#pragma once
// Vocabulary of the power-rail wear calculator's feature search: the feature
// record, the bounded feature list and the finder option records.
//
// A feature never copies points: it refers to two points of a calculator's
// taken-in point array, which ascends in height. Its references are
// meaningful only while that array is unchanged (until the next setPoints).
//
// None of these types is safe for concurrent modification; concurrent reads
// of an unchanged list and its points are fine.

#include "ppwcpoint.h"

#include <cstdint>
#include <type_traits>

namespace railmeas {

// Feature kinds; the finder of each kind writes its code into every feature
// it produces.
enum : int32_t {
    PPWC_NO_FEATURE = 0,
    PPWC_EDGE = 1,
    PPWC_FACE = 2,
    PPWC_ARCH = 3,
    PPWC_MONOTONE = 4,
    PPWC_TAIL = 5,
};

// Tags: the sub-class of a face or an edge.
enum : int32_t {
    PPWC_TAG_NONE = 0,
    PPWC_TAG_VERTICAL_FACE = 1,
    PPWC_TAG_SLANTED_FACE = 2,
    PPWC_TAG_LONG_EDGE = 1,
    PPWC_TAG_SHORT_EDGE = 2,
};

// Passed to set and merge for kind or tag: that member keeps its value.
constexpr int32_t PPWC_KEEP = -1;

// One feature: two ends in the direction in which it was found, a kind and a
// tag. The geometric queries read the referenced points and change nothing;
// those that read coordinates require both ends to be set.
class C_PPWCFeature
{
public:
    C_PPWCFeature() = default;
    C_PPWCFeature(int32_t kind, S_PPWCPoint* first, S_PPWCPoint* second)
        : m_first(first), m_second(second), m_kind(kind) {}

    // kind and both ends; the tag becomes 0.
    void init(int32_t kind, S_PPWCPoint* first, S_PPWCPoint* second);
    // Both ends; kind and tag unless given as PPWC_KEEP (-1).
    void set(S_PPWCPoint* first, S_PPWCPoint* second,
             int32_t kind = PPWC_KEEP, int32_t tag = PPWC_KEEP);

    S_PPWCPoint* first() const { return m_first; }
    S_PPWCPoint* second() const { return m_second; }
    int32_t kind() const { return m_kind; }
    int32_t tag() const { return m_tag; }
    void setTag(int32_t tag) { m_tag = tag; }

    // The end that sits earlier (lowEnd) or later (highEnd) in the point
    // array, that is the bottom and the top end.
    S_PPWCPoint* lowEnd() const { return m_second < m_first ? m_second : m_first; }
    S_PPWCPoint* highEnd() const { return m_second < m_first ? m_first : m_second; }

    double yExtent() const;  // highEnd.y - lowEnd.y
    double zExtent() const;  // highEnd.z - lowEnd.z
    // dy/dz of the ends; the largest finite double when zExtent is 0.
    double invSlope() const;
    bool yDescending() const;  // lowEnd.y >= highEnd.y
    int zDirection() const;    // sign of second.z - first.z

    bool overlapsZ(const C_PPWCFeature& other) const;
    // 0 when the height ranges meet, else the height between the facing ends.
    double gapZ(const C_PPWCFeature& other) const;
    // The higher of the two highEnds / the lower of the two lowEnds; this
    // feature's on a tie.
    S_PPWCPoint* upperEnd(const C_PPWCFeature& other) const;
    S_PPWCPoint* lowerEnd(const C_PPWCFeature& other) const;
    double joinedZExtent(const C_PPWCFeature& other) const;
    // dy/dz from lowerEnd to upperEnd; NaN when joinedZExtent is 0.
    double joinedInvSlope(const C_PPWCFeature& other) const;
    // Makes this feature span both, keeping this feature's height direction
    // (other's when this one is flat); kind and tag as in set.
    void merge(const C_PPWCFeature& other, int32_t kind = PPWC_KEEP, int32_t tag = PPWC_KEEP);

private:
    S_PPWCPoint* m_first = nullptr;
    S_PPWCPoint* m_second = nullptr;
    int32_t m_kind = PPWC_NO_FEATURE;
    int32_t m_tag = PPWC_TAG_NONE;
};

// An ordered list of features with a fixed number of nodes. Nodes move
// between the active list and a pool of spare nodes and are freed only by
// setCapacity and the destructor, so adding and removing features never
// allocates. Positions stay valid across insertions and across removal of
// other features; a position whose feature is recycled by add names the
// new feature.
class C_PPWCFeatureList
{
    struct Node
    {
        Node* prev = this;
        Node* next = this;
        C_PPWCFeature item;
    };

public:
    template <bool Const>
    class Position
    {
        friend class C_PPWCFeatureList;
        using NodePtr = Node*;
        using Item = std::conditional_t<Const, const C_PPWCFeature, C_PPWCFeature>;

    public:
        Position() = default;
        // A mutable position converts to a read-only one.
        template <bool C = Const, typename = std::enable_if_t<C>>
        Position(const Position<false>& other) : m_node(other.m_node) {}

        Item& operator*() const { return m_node->item; }
        Item* operator->() const { return &m_node->item; }
        Position& operator++() { m_node = m_node->next; return *this; }
        Position operator++(int) { Position before = *this; m_node = m_node->next; return before; }
        Position& operator--() { m_node = m_node->prev; return *this; }
        friend bool operator==(const Position& a, const Position& b) { return a.m_node == b.m_node; }

    private:
        explicit Position(Node* node) : m_node(node) {}
        template <bool> friend class Position;
        Node* m_node = nullptr;
    };
    using iterator = Position<false>;
    using const_iterator = Position<true>;

    // An empty feature, the content of every spare node.
    static const C_PPWCFeature dummyItem;

    C_PPWCFeatureList() = default;
    explicit C_PPWCFeatureList(int32_t capacity) { setCapacity(capacity); }
    ~C_PPWCFeatureList();
    C_PPWCFeatureList(const C_PPWCFeatureList&) = delete;
    C_PPWCFeatureList& operator=(const C_PPWCFeatureList&) = delete;

    // Total nodes become capacity (>= 0): missing nodes join the pool;
    // surplus nodes leave the pool first, then the end of the active list.
    void setCapacity(int32_t capacity);
    int32_t capacity() const { return m_activeCount + m_freeCount; }
    int32_t size() const { return m_activeCount; }
    bool empty() const { return m_activeCount == 0; }
    int32_t freeCount() const { return m_freeCount; }

    // Moves every feature to the pool.
    void clear();
    // Appends a copy; with an empty pool the oldest feature's node is reused
    // for it. Returns its position (the end only for a list of capacity 0,
    // which holds nothing).
    iterator add(const C_PPWCFeature& feature);
    // Inserts a copy before position; with an empty pool nothing is inserted
    // and the end is returned.
    iterator insertBefore(iterator position, const C_PPWCFeature& feature);
    // Moves the feature at position (not the end) to the pool; returns the
    // position after it.
    iterator erase(iterator position);

    iterator begin() { return iterator(m_active.next); }
    iterator end() { return iterator(&m_active); }
    const_iterator begin() const { return const_iterator(m_active.next); }
    const_iterator end() const { return const_iterator(const_cast<Node*>(&m_active)); }
    static iterator next(iterator position) { return ++position; }
    static const_iterator next(const_iterator position) { return ++position; }

private:
    static void unlink(Node* node);
    static void linkBefore(Node* node, Node* before);

    Node m_active;  // sentinel of the active list
    Node m_pool;    // sentinel of the pool
    int32_t m_activeCount = 0;
    int32_t m_freeCount = 0;
};

// Options of one finder: a union of one record per finder kind. Every record
// begins with the same two integers (kind and tag), so the header can be read
// whichever record was written. The tag is copied into every feature the
// finder produces. Every minimum (edge.minLength, face.minLength,
// arch.minLength, mono.minHeight) should be positive; see findInGaps.
struct S_PPWCFOptsHeader
{
    int32_t kind;
    int32_t tag;
};

struct S_PPWCEdgeOpts
{
    int32_t kind;
    int32_t tag;
    double minLength;   // least lateral width of an edge
    double minRatio;    // least |dy|/|dz| from the run's start
    double direction;   // walking upwards the run may not move towards y * direction > 0
                        // (downwards: towards y * direction < 0)
    double lockLength;  // from this width on the ratio may not fall
    void init(double minLength, double minRatio, double direction, double lockLength, int32_t tag);
};

struct S_PPWCFaceOpts
{
    int32_t kind;
    int32_t tag;
    double maxDeviation;  // largest lateral offset of the running mean from the chord
    double maxSlope;      // largest |dy/dz|
    double minLength;     // least height
    void init(double maxDeviation, double maxSlope, double minLength, int32_t tag);
};

struct S_PPWCArchOpts
{
    int32_t kind;
    int32_t tag;
    double maxDeviation;
    double bulge;        // its sign is the side of the chord the run bulges to
    double maxSlope;
    double minLength;
    void init(double maxDeviation, double bulge, double maxSlope, double minLength, int32_t tag);
};

struct S_PPWCMonoOpts
{
    int32_t kind;
    int32_t tag;
    double minHeight;      // least height of the run
    double direction;      // the lateral sense y must keep
    double maxZJump;       // largest height step across missing points
    double backTolerance;  // tolerated step back, relative to the extent reached
    void init(double minHeight, double direction, double maxZJump, double backTolerance, int32_t tag);
};

struct S_PPWCTailOpts
{
    int32_t kind;
    int32_t tag;
    double maxWidth;   // lateral spread of the box
    double maxHeight;  // height of the box above the start
    double maxZJump;   // a larger step across missing points ends the tail
    double maxYJump;
    void init(double maxWidth, double maxHeight, double maxZJump, double maxYJump, int32_t tag);
};

union S_PPWCFOpts
{
    S_PPWCFOptsHeader header;
    S_PPWCEdgeOpts edge;
    S_PPWCFaceOpts face;
    S_PPWCArchOpts arch;
    S_PPWCMonoOpts mono;
    S_PPWCTailOpts tail;

    // A record of no kind: findFeatures skips it.
    S_PPWCFOpts() : arch{PPWC_NO_FEATURE, PPWC_TAG_NONE, 0.0, 0.0, 0.0, 0.0} {}
};

} // namespace railmeas
