#pragma once
// Block headers found by the lost-message scan, in scan order (ascending offset).
#include "engine/dbx/HugePageAllocator.h"

#include <QtGlobal>

#include <vector>

// The rebuild of lost chains needs only where a block is and which block follows it.
struct BlockCandidate
{
    quint64 offset = 0;   // high half always 0
    quint64 next = 0;     // widened 32-bit next-block offset
};

class CandidateList
{
public:
    void AddTail(const BlockCandidate& candidate)
    {
        // The scan widens 32-bit file values, so nothing is lost in the narrowing.
        m_items.push_back({quint32(candidate.offset), quint32(candidate.next)});
        m_prevIndexValid = false;
        m_offsetStartsValid = false;
    }
    void Reserve(std::size_t count) { m_items.reserve(count); }
    bool IsEmpty() const { return m_items.empty(); }
    std::size_t GetCount() const { return m_items.size(); }
    BlockCandidate At(std::size_t i) const
    {
        const Packed& p = m_items[i];
        return {p.offset, p.next};
    }

    // Offset of the first candidate in list order whose next block is `next`; 0 when none.
    quint64 FindPrev(quint64 next) const;
    // Builds what FindPrev searches (else its first call does), and where FindOffset starts
    // looking, e.g. on another thread.
    void PrepareFindPrev() const
    {
        if (!m_prevIndexValid)
            BuildPrevIndex();
        if (!m_offsetStartsValid)
            BuildOffsetStarts();
    }
    // Position of the candidate at `offset`, or -1. Candidates are in ascending offset order.
    std::ptrdiff_t FindOffset(quint64 offset) const;

private:
    void BuildPrevIndex() const;
    void BuildOffsetStarts() const;
    // Where the values whose upper 16 bits are k begin, for k = 0 .. 65536, in a list sorted by
    // those values: a search starts among a few dozen neighbours instead of halving millions of
    // entries, each step a cache miss when the searches jump around (a scattered chain's blocks).
    template <typename Value>
    static void BuildStarts(std::vector<quint32>& starts, std::size_t count, Value value);

    // Stored as two 32-bit values: every offset the scan finds fits in 32 bits.
    struct Packed
    {
        quint32 offset;
        quint32 next;
    };
    std::vector<Packed, HugePageAllocator<Packed>> m_items;
    // Positions sorted by their next block, then by position: the lookup of FindPrev in log
    // time. Built on first use after the list last grew.
    mutable std::vector<quint32, HugePageAllocator<quint32>> m_prevIndex;
    mutable bool m_prevIndexValid = false;
    mutable std::vector<quint32> m_prevStarts;   // into m_prevIndex, by next block
    mutable std::vector<quint32> m_offsetStarts; // into m_items, by offset
    mutable bool m_offsetStartsValid = false;
};
