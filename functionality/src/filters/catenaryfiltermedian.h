#pragma once
// The valid samples of a window sliding over a stream, kept in order so that
// their median is at hand after each step. Short windows keep their valid
// samples as one sorted run, where a step finds its place by counting without
// a branch and moves the few values between the old place and the new one.
// Long windows keep a max-heap of the lower half and a min-heap of the upper
// half, each entry's place recorded so that the oldest sample can be taken out
// wherever it sits: a step costs O(log window).
//
// The median is the value of the middle rank, or the mean of the two middle
// ones for an even count: exactly what selecting those ranks from the window's
// valid samples gives (of equal values it does not say which zero, +0 or -0,
// comes out). Memory follows the samples the window holds, never more.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace railmeas {

class OrderedWindow
{
public:
    // The longest window kept as a sorted run (chosen by measurement).
    static constexpr std::uint32_t LONGEST_SORTED_RUN = 64;

    // For windows of at most maximumLength samples.
    explicit OrderedWindow(std::uint32_t maximumLength);

    // Empties the window; the next sample pushed is sample number first.
    void clear(std::uint64_t first);

    // Appends the next sample at the window's end; a NaN takes its place in
    // the window but is left out of the order.
    void pushBack(double x);
    // Takes the oldest sample out.
    void popFront();
    // Takes the oldest sample out and appends x: popFront and pushBack in one.
    void replaceFront(double x);

    // The median of the valid samples; NaN when there is none.
    double median() const;

    // The window holds the samples first() .. end() - 1.
    std::uint64_t first() const { return m_First; }
    std::uint64_t end() const { return m_End; }

private:
    struct Entry
    {
        double value;
        std::uint32_t slot;
    };

    // Where an entry sits: 1 + its position in the upper heap, -(1 + its
    // position) in the lower heap, 0 for a NaN sample.
    using Place = std::int32_t;

    // Slot of sample number i: its offset from the first sample since clear,
    // modulo the slots in use (which grow with the window).
    std::uint32_t slotOf(std::uint64_t sample) const;
    void growSlots();

    // The sorted run's values below x.
    std::size_t sortedBelow(double x) const;

    void insert(const Entry& entry);
    void remove(Place place);
    void rebalance();

    // Lower: the max-heap of the lower half; else the min-heap of the upper.
    // A value a belongs above b in that heap.
    template <bool Lower>
    static bool above(double a, double b)
    {
        return Lower ? b < a : a < b;
    }
    template <bool Lower>
    static Place placeAt(std::size_t position)
    {
        return Lower ? -static_cast<Place>(position + 1) : static_cast<Place>(position + 1);
    }
    template <bool Lower>
    void removeAt(std::size_t position);
    template <bool Lower>
    void siftUp(std::size_t position, Entry entry);
    template <bool Lower>
    void siftDown(std::size_t position, Entry entry);

    bool m_KeepsSortedRun;
    std::vector<double> m_Sorted;      // the sorted run
    std::vector<double> m_SlotValues;  // with the sorted run: each slot's sample
    std::vector<Entry> m_Lower; // max-heap: the smaller half, one more for an odd count
    std::vector<Entry> m_Upper; // min-heap: the larger half
    std::vector<Place> m_Places; // by slot
    std::uint64_t m_Base = 0;    // sample number of slot 0
    std::uint64_t m_First = 0;
    std::uint64_t m_End = 0;
};

} // namespace railmeas
