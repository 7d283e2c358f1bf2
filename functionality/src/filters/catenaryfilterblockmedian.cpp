#include "catenaryfilterblockmedian.h"

#include "quietnan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace railmeas {

namespace {

// An order-keeping key: unsigned comparison of the keys of two valid values
// is their order, -0 just before +0.
std::uint64_t orderKey(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

constexpr std::size_t SHORTEST_RADIX_SORTED = 64;
constexpr std::size_t SHORTEST_WIDE_DIGITS = 4096;

struct Keyed
{
    std::uint64_t key;
    std::uint32_t position;
};

// A least-significant-digit radix sort by key of BITS-bit digits, stable, that
// skips the digits all keys share (most of them in a channel's narrow range).
template <int BITS>
void radixSort(std::vector<Keyed>& items, std::vector<Keyed>& spare)
{
    constexpr int DIGITS = (64 + BITS - 1) / BITS;
    constexpr std::uint64_t MASK = (std::uint64_t{1} << BITS) - 1;
    const std::size_t n = items.size();
    std::vector<std::array<std::uint32_t, MASK + 1>> counts(DIGITS);
    for (const Keyed& item : items)
        for (int d = 0; d < DIGITS; ++d)
            ++counts[d][(item.key >> (BITS * d)) & MASK];
    spare.resize(n);
    for (int d = 0; d < DIGITS; ++d) {
        std::array<std::uint32_t, MASK + 1>& count = counts[d];
        if (count[(items[0].key >> (BITS * d)) & MASK] == n)
            continue;
        std::uint32_t start = 0;
        for (std::uint32_t& c : count) {
            const std::uint32_t here = c;
            c = start;
            start += here;
        }
        for (const Keyed& item : items)
            spare[count[(item.key >> (BITS * d)) & MASK]++] = item;
        items.swap(spare);
    }
}

// Sorts by key (of equal keys in any order: they are equal values); the sort
// for each size chosen by measurement.
void sortKeyed(std::vector<Keyed>& items, std::vector<Keyed>& spare)
{
    const std::size_t n = items.size();
    if (n < SHORTEST_RADIX_SORTED) {
        std::sort(items.begin(), items.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    } else if (n < SHORTEST_WIDE_DIGITS) {
        radixSort<8>(items, spare);
    } else {
        radixSort<11>(items, spare);
    }
}

// One block's valid samples as a sorted doubly linked list over their ranks
// 1 .. valid; rank 0 is the list's head, valid + 1 its tail. The cursor
// splits the list: `before` linked entries precede it.
class SortedBlock
{
public:
    static constexpr std::uint64_t HEAD_KEY = 0;
    static constexpr std::uint64_t TAIL_KEY = std::numeric_limits<std::uint64_t>::max();

    // Sorts the samples x[0] .. x[size - 1]; all of them linked.
    void sort(const double* x, std::uint32_t size)
    {
        m_Keyed.clear();
        for (std::uint32_t i = 0; i < size; ++i)
            if (x[i] == x[i])
                m_Keyed.push_back({orderKey(x[i]), i});
        sortKeyed(m_Keyed, m_Spare);
        const auto valid = static_cast<std::uint32_t>(m_Keyed.size());
        m_RankOf.assign(size, 0);
        m_Key.resize(valid + 2);
        m_Value.resize(valid + 2);
        m_Next.resize(valid + 2);
        m_Prev.resize(valid + 2);
        m_Key[0] = HEAD_KEY;
        m_Key[valid + 1] = TAIL_KEY;
        for (std::uint32_t r = 1; r <= valid; ++r) {
            const std::uint32_t position = m_Keyed[r - 1].position;
            m_RankOf[position] = r;
            m_Key[r] = m_Keyed[r - 1].key;
            m_Value[r] = x[position];
        }
        for (std::uint32_t r = 0; r <= valid + 1; ++r) {
            m_Next[r] = r + 1;
            m_Prev[r] = r - 1;
        }
        m_Linked = valid;
        m_Cursor = 1;
        m_Before = 0;
    }

    // Unlinks every entry, the last position first, so that linking them
    // again from the first position on restores each link.
    void unlinkAll()
    {
        for (std::size_t i = m_RankOf.size(); i-- > 0;)
            if (const std::uint32_t r = m_RankOf[i]; r != 0)
                unlink(r);
        m_Linked = 0;
        m_Cursor = tail();
        m_Before = 0;
    }

    // Takes the sample at position out, keeping the cursor's place.
    void take(std::uint32_t position)
    {
        const std::uint32_t r = m_RankOf[position];
        if (r == 0)
            return;
        // Without branches: which side of the cursor the sample is on
        // cannot be foreseen.
        m_Before -= r < m_Cursor ? 1 : 0;
        const std::uint32_t next = m_Next[r];
        m_Cursor = r == m_Cursor ? next : m_Cursor;
        unlink(r);
        --m_Linked;
    }

    // Links the sample at position back in.
    void restore(std::uint32_t position)
    {
        const std::uint32_t r = m_RankOf[position];
        if (r == 0)
            return;
        m_Next[m_Prev[r]] = r;
        m_Prev[m_Next[r]] = r;
        m_Before += r < m_Cursor ? 1 : 0;
        ++m_Linked;
    }

    std::uint32_t tail() const { return static_cast<std::uint32_t>(m_Key.size() - 1); }

    std::vector<std::uint32_t> m_RankOf; // by position; 0 for a NaN
    std::vector<std::uint64_t> m_Key;    // by rank
    std::vector<double> m_Value;         // by rank
    std::vector<std::uint32_t> m_Next;
    std::vector<std::uint32_t> m_Prev;
    std::uint32_t m_Linked = 0;
    std::uint32_t m_Cursor = 1;
    std::uint32_t m_Before = 0;

private:
    void unlink(std::uint32_t r)
    {
        m_Next[m_Prev[r]] = m_Next[r];
        m_Prev[m_Next[r]] = m_Prev[r];
    }

    std::vector<Keyed> m_Keyed;
    std::vector<Keyed> m_Spare;
};

// The order over both blocks: by key, of equal keys the older block's first.
bool olderBelow(const SortedBlock& older, std::uint32_t a, const SortedBlock& newer, std::uint32_t b)
{
    return older.m_Key[a] <= newer.m_Key[b];
}
bool newerBelow(const SortedBlock& newer, std::uint32_t b, const SortedBlock& older, std::uint32_t a)
{
    return newer.m_Key[b] < older.m_Key[a];
}

// Moves the cursors so that the entries before them are the `rank` smallest
// of both lists.
void placeCursors(SortedBlock& a, SortedBlock& b, std::uint32_t rank)
{
    // Which list's cursor moves is chosen without a branch.
    while (a.m_Before + b.m_Before < rank) {
        SortedBlock& moving = olderBelow(a, a.m_Cursor, b, b.m_Cursor) ? a : b;
        moving.m_Cursor = moving.m_Next[moving.m_Cursor];
        ++moving.m_Before;
    }
    while (a.m_Before + b.m_Before > rank) {
        SortedBlock& moving = olderBelow(a, a.m_Prev[a.m_Cursor], b, b.m_Prev[b.m_Cursor]) ? b : a;
        moving.m_Cursor = moving.m_Prev[moving.m_Cursor];
        --moving.m_Before;
    }
    // The same count on each side; swap entries across until the split is
    // sorted (only one of the two loops can run).
    while (newerBelow(b, b.m_Cursor, a, a.m_Prev[a.m_Cursor])) {
        a.m_Cursor = a.m_Prev[a.m_Cursor];
        --a.m_Before;
        b.m_Cursor = b.m_Next[b.m_Cursor];
        ++b.m_Before;
    }
    while (olderBelow(a, a.m_Cursor, b, b.m_Prev[b.m_Cursor])) {
        b.m_Cursor = b.m_Prev[b.m_Cursor];
        --b.m_Before;
        a.m_Cursor = a.m_Next[a.m_Cursor];
        ++a.m_Before;
    }
}

double medianAtCursors(SortedBlock& a, SortedBlock& b)
{
    const std::uint32_t valid = a.m_Linked + b.m_Linked;
    if (valid == 0)
        return quietNaN();
    placeCursors(a, b, (valid - 1) / 2);
    // The smallest entry at or after the cursors has the lower middle rank.
    const bool lowInA = olderBelow(a, a.m_Cursor, b, b.m_Cursor);
    const double low = lowInA ? a.m_Value[a.m_Cursor] : b.m_Value[b.m_Cursor];
    if (valid % 2 == 1)
        return low;
    double high;
    if (lowInA) {
        const std::uint32_t next = a.m_Next[a.m_Cursor];
        high = olderBelow(a, next, b, b.m_Cursor) ? a.m_Value[next] : b.m_Value[b.m_Cursor];
    } else {
        const std::uint32_t next = b.m_Next[b.m_Cursor];
        high = olderBelow(a, a.m_Cursor, b, next) ? a.m_Value[a.m_Cursor] : b.m_Value[next];
    }
    return (low + high) / 2;
}

} // namespace

void blockSortedMedians(const double* x, std::uint32_t length, std::size_t count, double* out)
{
    if (count == 0)
        return;
    const std::size_t samples = count + length - 1;
    SortedBlock older;
    SortedBlock newer;
    older.sort(x, length);
    bool first = true;
    for (std::size_t start = 0;; start += length) {
        // Windows from start on: the older block start .. start + length - 1,
        // the newer one after it (shorter at the stretch's end).
        const std::size_t next = start + length;
        const auto newerSize = static_cast<std::uint32_t>(std::min<std::size_t>(length, samples - next));
        newer.sort(x + next, newerSize);
        newer.unlinkAll();
        if (first) {
            out[0] = medianAtCursors(older, newer);
            if (count == 1)
                return;
            first = false;
        }
        for (std::uint32_t j = 0; j < newerSize; ++j) {
            older.take(j);
            newer.restore(j);
            out[start + j + 1] = medianAtCursors(older, newer);
            if (start + j + 2 == count)
                return;
        }
        std::swap(older, newer);
    }
}

} // namespace railmeas
