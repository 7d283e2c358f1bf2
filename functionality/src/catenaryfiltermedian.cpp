/*
 * Keeps the running median of a sliding window by splitting its non-NaN values into two heaps: the
 * lower half with its largest value on top, the upper half with its smallest on top. Samples enter
 * at the back and leave at the front under steadily rising numbers, and each number maps to a slot
 * in a table that holds the sample's heap position. The oldest sample is therefore found without a
 * search. The sifts keep that table in step with the heaps, and insert and remove both end in
 * rebalance, whose size rule median relies on.
 */
#include "catenaryfiltermedian.h"

#include "quietnan.h"

#include <cassert>

// Leaves the slot table as it is: pushBack writes a sample's slot before popFront reads it, so old
// places are not consulted.
void OrderedWindow::clear(std::uint64_t first)
{
    m_Lower.clear();
    m_Upper.clear();
    m_Base = first;
    m_First = first;
    m_End = first;
}

// With base 5 and 8 slots, sample 14 gets slot (14 - 5) & 7 = 1. Slots stay distinct while the
// window holds no more samples than there are slots.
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
            // Turns the old slot into the distance from the first sample. With 8 slots, base 0 and
            // first sample 5, sample 9 sits in slot 1 and gets (1 - 5) & 7 = 4.
            const std::uint64_t offset = (entry.slot - (m_First - m_Base)) & (oldSize - 1);
            entry.slot = static_cast<std::uint32_t>(offset);
        }
    };
    renumber(m_Lower);
    renumber(m_Upper);
    // Only valid samples have a heap entry to refill from; NaN samples keep the 0 the new table
    // starts with.
    for (std::size_t i = 0; i < m_Lower.size(); ++i)
        places[m_Lower[i].slot] = -static_cast<Place>(i + 1);
    for (std::size_t i = 0; i < m_Upper.size(); ++i)
        places[m_Upper[i].slot] = static_cast<Place>(i + 1);
    m_Places.swap(places);
    m_Base = m_First;
}

void OrderedWindow::pushBack(double x)
{
    // Has to precede slotOf: in a full table the new sample would wrap onto the slot of the first
    // one. It also creates the table on the first push.
    if (m_End - m_First >= m_Places.size())
        growSlots();
    const std::uint32_t slot = slotOf(m_End);
    ++m_End;
    // True only for NaN, which takes a slot but enters neither heap.
    if (x != x) {
        m_Places[slot] = 0;
        return;
    }
    insert({x, slot});
}

void OrderedWindow::popFront()
{
    assert(m_First < m_End);
    // The sign tells the heap and the magnitude is the index plus one: -3 is index 2 of the lower
    // heap, 3 is index 2 of the upper one, 0 a NaN sample.
    const Place place = m_Places[slotOf(m_First)];
    ++m_First;
    if (place != 0)
        remove(place);
}

double OrderedWindow::median() const
{
    // An empty lower half means no valid sample at all, since rebalance never leaves the upper
    // half larger.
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
        siftUpLower(m_Lower.size() - 1, entry);
    } else {
        m_Upper.push_back(entry);
        siftUpUpper(m_Upper.size() - 1, entry);
    }
    // Pushing 1, 2, 3 puts 2 and 3 in the upper heap; the second of them makes it too large, so 2
    // moves down and becomes the median.
    rebalance();
}

void OrderedWindow::remove(Place place)
{
    // The heap's last entry fills the hole and moves up or down from there.
    if (place < 0) {
        const auto position = static_cast<std::size_t>(-place - 1);
        const Entry last = m_Lower.back();
        m_Lower.pop_back();
        if (position < m_Lower.size()) {
            // The last entry may come from another branch, so it can exceed the hole's parent and
            // has to rise instead of sink.
            if (position > 0 && m_Lower[(position - 1) / 2].value < last.value)
                siftUpLower(position, last);
            else
                siftDownLower(position, last);
        }
    } else {
        const auto position = static_cast<std::size_t>(place - 1);
        const Entry last = m_Upper.back();
        m_Upper.pop_back();
        if (position < m_Upper.size()) {
            if (position > 0 && last.value < m_Upper[(position - 1) / 2].value)
                siftUpUpper(position, last);
            else
                siftDownUpper(position, last);
        }
    }
    rebalance();
}

// One move is enough, because each insert or remove changes one heap's size by one.
void OrderedWindow::rebalance()
{
    // The lower half holds as many entries as the upper one, or one more.
    if (m_Lower.size() > m_Upper.size() + 1) {
        const Entry top = m_Lower.front();
        const Entry last = m_Lower.back();
        m_Lower.pop_back();
        if (!m_Lower.empty())
            siftDownLower(0, last);
        m_Upper.push_back(top);
        siftUpUpper(m_Upper.size() - 1, top);
    } else if (m_Upper.size() > m_Lower.size()) {
        const Entry top = m_Upper.front();
        const Entry last = m_Upper.back();
        m_Upper.pop_back();
        if (!m_Upper.empty())
            siftDownUpper(0, last);
        m_Lower.push_back(top);
        siftUpLower(m_Lower.size() - 1, top);
    }
}

// The sifts place entry at position or wherever the heap order takes it,
// recording every entry's new place.

void OrderedWindow::siftUpLower(std::size_t position, Entry entry)
{
    while (position > 0) {
        const std::size_t parent = (position - 1) / 2;
        // Equal values stop the climb, so ties cost no moves.
        if (!(m_Lower[parent].value < entry.value))
            break;
        m_Lower[position] = m_Lower[parent];
        m_Places[m_Lower[position].slot] = -static_cast<Place>(position + 1);
        position = parent;
    }
    m_Lower[position] = entry;
    m_Places[entry.slot] = -static_cast<Place>(position + 1);
}

void OrderedWindow::siftDownLower(std::size_t position, Entry entry)
{
    const std::size_t size = m_Lower.size();
    for (;;) {
        std::size_t child = 2 * position + 1;
        if (child >= size)
            break;
        if (child + 1 < size && m_Lower[child].value < m_Lower[child + 1].value)
            ++child;
        if (!(entry.value < m_Lower[child].value))
            break;
        m_Lower[position] = m_Lower[child];
        m_Places[m_Lower[position].slot] = -static_cast<Place>(position + 1);
        position = child;
    }
    m_Lower[position] = entry;
    m_Places[entry.slot] = -static_cast<Place>(position + 1);
}

void OrderedWindow::siftUpUpper(std::size_t position, Entry entry)
{
    while (position > 0) {
        const std::size_t parent = (position - 1) / 2;
        if (!(entry.value < m_Upper[parent].value))
            break;
        m_Upper[position] = m_Upper[parent];
        m_Places[m_Upper[position].slot] = static_cast<Place>(position + 1);
        position = parent;
    }
    m_Upper[position] = entry;
    m_Places[entry.slot] = static_cast<Place>(position + 1);
}

void OrderedWindow::siftDownUpper(std::size_t position, Entry entry)
{
    const std::size_t size = m_Upper.size();
    for (;;) {
        std::size_t child = 2 * position + 1;
        if (child >= size)
            break;
        if (child + 1 < size && m_Upper[child + 1].value < m_Upper[child].value)
            ++child;
        if (!(m_Upper[child].value < entry.value))
            break;
        m_Upper[position] = m_Upper[child];
        m_Places[m_Upper[position].slot] = static_cast<Place>(position + 1);
        position = child;
    }
    m_Upper[position] = entry;
    m_Places[entry.slot] = static_cast<Place>(position + 1);
}
