/*
 * Keeps the running median of a window of samples that enter at the back and leave at the front,
 * with NaN samples taking up a slot but not counting as values. Short windows hold their valid
 * values in one sorted array; longer ones split them between a max-heap of the lower half and a
 * min-heap of the upper half. Both find a sample by its slot in a ring: the sorted array needs the
 * slot's value to search for, the heaps need the slot's place to remove from. Pushing and popping
 * keep that order up to date, so reading the median only looks at the middle.
 */
#include "catenaryfiltermedian.h"

#include "quietnan.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <emmintrin.h>

namespace railmeas {

OrderedWindow::OrderedWindow(std::uint32_t maximumLength)
    : m_KeepsSortedRun(maximumLength <= LONGEST_SORTED_RUN)
{
}

// The slot arrays keep their size and old contents. That does no harm, because pushing a sample
// writes its slot before anything reads it.
void OrderedWindow::clear(std::uint64_t first)
{
    m_Sorted.clear();
    m_Lower.clear();
    m_Upper.clear();
    m_Base = first;
    m_First = first;
    m_End = first;
}

std::uint32_t OrderedWindow::slotOf(std::uint64_t sample) const
{
    // The slots in use are a power of two.
    return static_cast<std::uint32_t>((sample - m_Base) & (m_Places.size() - 1));
}

void OrderedWindow::growSlots()
{
    // Twice the slots, the window's samples renumbered from slot 0 on.
    const std::size_t oldSize = m_Places.size();
    const std::size_t newSize = oldSize == 0 ? 8 : 2 * oldSize;
    std::vector<Place> places(newSize, 0);
    const auto renumber = [&](std::vector<Entry>& heap) {
        for (Entry& entry : heap) {
            // The old slot counts from m_Base, the new one from m_First, and the mask undoes the
            // wrap. With 8 slots, m_Base 0 and m_First 5, sample 10 sits in slot 2 and moves to (2
            // - 5) & 7 = 5, which is 10 - 5.
            const std::uint64_t offset = (entry.slot - (m_First - m_Base)) & (oldSize - 1);
            entry.slot = static_cast<std::uint32_t>(offset);
        }
    };
    renumber(m_Lower);
    renumber(m_Upper);
    for (std::size_t i = 0; i < m_Lower.size(); ++i)
        places[m_Lower[i].slot] = -static_cast<Place>(i + 1);
    for (std::size_t i = 0; i < m_Upper.size(); ++i)
        places[m_Upper[i].slot] = static_cast<Place>(i + 1);
    if (m_KeepsSortedRun) {
        std::vector<double> values(newSize);
        // slotOf still needs the old slot count and the old m_Base here, so both change only after
        // this copy.
        for (std::uint64_t i = m_First; i < m_End; ++i)
            values[i - m_First] = m_SlotValues[slotOf(i)];
        m_SlotValues.swap(values);
    }
    m_Places.swap(places);
    m_Base = m_First;
}

// The result is also the index of the first value not below x: for 1, 2, 2, 5 and x = 2 it is 1.
// Hence it serves both as the place to insert x and as the place of a stored value equal to x.
std::size_t OrderedWindow::sortedBelow(double x) const
{
    // Each comparison gives a lane of all ones (-1) where the value is below
    // x; subtracting the lanes counts them.
    const double* s = m_Sorted.data();
    const std::size_t n = m_Sorted.size();
    const __m128d limit = _mm_set1_pd(x);
    __m128i below = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2)
        below = _mm_sub_epi64(below, _mm_castpd_si128(_mm_cmplt_pd(_mm_loadu_pd(s + i), limit)));
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), below);
    return static_cast<std::size_t>(lanes[0] + lanes[1]) + (i < n && s[i] < x ? 1 : 0);
}

void OrderedWindow::pushBack(double x)
{
    // A full ring must grow before the slot is computed, or the new sample would share the oldest
    // one's slot. The first push grows it from no slots to 8.
    if (m_End - m_First >= m_Places.size())
        growSlots();
    const std::uint32_t slot = slotOf(m_End);
    ++m_End;
    if (m_KeepsSortedRun) {
        m_SlotValues[slot] = x;
        if (x == x) {
            const std::size_t place = sortedBelow(x);
            m_Sorted.push_back(x);
            double* s = m_Sorted.data();
            for (std::size_t i = m_Sorted.size() - 1; i > place; --i)
                s[i] = s[i - 1];
            s[place] = x;
        }
        return;
    }
    if (x != x) {
        m_Places[slot] = 0;
        return;
    }
    insert({x, slot});
}

void OrderedWindow::popFront()
{
    assert(m_First < m_End);
    if (m_KeepsSortedRun) {
        // Any of the values equal to the oldest sample may go in its place.
        const double x = m_SlotValues[slotOf(m_First)];
        ++m_First;
        if (x == x) {
            const std::size_t place = sortedBelow(x);
            double* s = m_Sorted.data();
            for (std::size_t i = place + 1; i < m_Sorted.size(); ++i)
                s[i - 1] = s[i];
            m_Sorted.pop_back();
        }
        return;
    }
    // A place is signed: -1 is the top of the lower heap, 1 the top of the upper one, and 0 marks
    // a NaN, which is in neither.
    const Place place = m_Places[slotOf(m_First)];
    ++m_First;
    if (place != 0)
        remove(place);
}

void OrderedWindow::replaceFront(double x)
{
    // Read before x is stored: in a full ring the new sample's slot is the oldest one's, as with
    // samples 0 and 8 in 8 slots.
    const double old = m_KeepsSortedRun ? m_SlotValues[slotOf(m_First)] : 0.0;
    // A NaN on either side can change the number of sorted values, which the shifting below cannot
    // do.
    if (!m_KeepsSortedRun || old != old || x != x || m_First == m_End) {
        popFront();
        pushBack(x);
        return;
    }
    // The window keeps its size; only the values between the old value's
    // place and the new one's move by one.
    m_SlotValues[slotOf(m_End)] = x;
    ++m_First;
    ++m_End;
    double* s = m_Sorted.data();
    const std::size_t oldPlace = sortedBelow(old);
    const std::size_t newPlace = sortedBelow(x);
    // Replacing 5 by 2 in 1, 3, 5: the places are 2 and 1, so 3 moves up and 2 goes to index 1.
    if (newPlace <= oldPlace) {
        for (std::size_t i = oldPlace; i > newPlace; --i)
            s[i] = s[i - 1];
        s[newPlace] = x;
    } else {
        for (std::size_t i = oldPlace + 1; i < newPlace; ++i)
            s[i - 1] = s[i];
        // newPlace still counts the old value, hence the - 1. Replacing 1 by 4 in 1, 3, 5 gives
        // newPlace 2; 3 moves down and 4 goes to index 1.
        s[newPlace - 1] = x;
    }
}

double OrderedWindow::median() const
{
    if (m_KeepsSortedRun) {
        const std::size_t n = m_Sorted.size();
        if (n == 0)
            return quietNaN();
        if (n % 2 == 1)
            return m_Sorted[n / 2];
        return (m_Sorted[n / 2 - 1] + m_Sorted[n / 2]) / 2;
    }
    // The lower heap is never the smaller one after rebalancing, so if it is empty there are no
    // valid samples.
    if (m_Lower.empty())
        return quietNaN();
    if (m_Lower.size() > m_Upper.size())
        return m_Lower.front().value;
    return (m_Lower.front().value + m_Upper.front().value) / 2;
}

void OrderedWindow::insert(const Entry& entry)
{
    if (m_Lower.empty() || entry.value <= m_Lower.front().value) {
        m_Lower.push_back(entry);
        siftUp<true>(m_Lower.size() - 1, entry);
    } else {
        m_Upper.push_back(entry);
        siftUp<false>(m_Upper.size() - 1, entry);
    }
    rebalance();
}

void OrderedWindow::remove(Place place)
{
    if (place < 0)
        removeAt<true>(static_cast<std::size_t>(-place - 1));
    else
        removeAt<false>(static_cast<std::size_t>(place - 1));
    rebalance();
}

template <bool Lower>
void OrderedWindow::removeAt(std::size_t position)
{
    // The heap's last entry fills the hole and moves up or down from there.
    std::vector<Entry>& heap = Lower ? m_Lower : m_Upper;
    const Entry last = heap.back();
    heap.pop_back();
    // The removed entry was itself the last one, so there is no hole to fill.
    if (position >= heap.size())
        return;
    // The last entry may come from another branch of the heap, so it can belong above the hole's
    // parent as well as below the hole.
    if (position > 0 && above<Lower>(last.value, heap[(position - 1) / 2].value))
        siftUp<Lower>(position, last);
    else
        siftDown<Lower>(position, last);
}

// One move is enough, since it runs after every single insertion or removal: sizes 3 and 1 become
// 2 and 2, sizes 0 and 1 become 1 and 0.
void OrderedWindow::rebalance()
{
    // The lower half holds as many entries as the upper one, or one more.
    if (m_Lower.size() > m_Upper.size() + 1) {
        const Entry top = m_Lower.front();
        const Entry last = m_Lower.back();
        m_Lower.pop_back();
        // If the top was the only entry, it was also the last, and nothing is left to sift.
        if (!m_Lower.empty())
            siftDown<true>(0, last);
        m_Upper.push_back(top);
        siftUp<false>(m_Upper.size() - 1, top);
    } else if (m_Upper.size() > m_Lower.size()) {
        const Entry top = m_Upper.front();
        const Entry last = m_Upper.back();
        m_Upper.pop_back();
        if (!m_Upper.empty())
            siftDown<false>(0, last);
        m_Lower.push_back(top);
        siftUp<true>(m_Lower.size() - 1, top);
    }
}

// The sifts place entry at position or wherever the heap order takes it,
// recording every entry's new place.

template <bool Lower>
void OrderedWindow::siftUp(std::size_t position, Entry entry)
{
    std::vector<Entry>& heap = Lower ? m_Lower : m_Upper;
    while (position > 0) {
        const std::size_t parent = (position - 1) / 2;
        if (!above<Lower>(entry.value, heap[parent].value))
            break;
        heap[position] = heap[parent];
        // Each entry that moves must have its place updated at once, since removal by slot relies
        // on it.
        m_Places[heap[position].slot] = placeAt<Lower>(position);
        position = parent;
    }
    heap[position] = entry;
    m_Places[entry.slot] = placeAt<Lower>(position);
}

template <bool Lower>
void OrderedWindow::siftDown(std::size_t position, Entry entry)
{
    // The child to follow is chosen without a branch: which one it is cannot
    // be foreseen.
    const std::size_t size = (Lower ? m_Lower : m_Upper).size();
    Entry* heap = (Lower ? m_Lower : m_Upper).data();
    for (;;) {
        std::size_t child = 2 * position + 1;
        // Two children are compared only if both exist; a lone last child is taken as it is, and a
        // leaf ends the descent.
        if (child + 1 < size)
            child += above<Lower>(heap[child + 1].value, heap[child].value) ? 1 : 0;
        else if (child >= size)
            break;
        if (!above<Lower>(heap[child].value, entry.value))
            break;
        heap[position] = heap[child];
        m_Places[heap[position].slot] = placeAt<Lower>(position);
        position = child;
    }
    heap[position] = entry;
    m_Places[entry.slot] = placeAt<Lower>(position);
}

} // namespace railmeas
