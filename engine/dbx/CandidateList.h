#pragma once
// Block headers found by the lost-message scan, in scan order (ascending offset).
#include "engine/dbx/HugePageAllocator.h"

#include <QtGlobal>

#include <vector>

struct BlockCandidate
{
    quint64 offset = 0;   // high half always 0
    quint32 blockSize = 0;
    quint32 usedBytes = 0;
    quint64 next = 0;     // widened 32-bit next-block offset
};

class CandidateList
{
public:
    void AddTail(const BlockCandidate& candidate)
    {
        // The scan widens 32-bit file values, so nothing is lost in the narrowing.
        m_items.push_back({quint32(candidate.offset), candidate.blockSize, candidate.usedBytes, quint32(candidate.next)});
        m_prevIndexValid = false;
    }
    void Reserve(std::size_t count) { m_items.reserve(count); }
    bool IsEmpty() const { return m_items.empty(); }
    std::size_t GetCount() const { return m_items.size(); }
    BlockCandidate At(std::size_t i) const
    {
        const Packed& p = m_items[i];
        return {p.offset, p.blockSize, p.usedBytes, p.next};
    }

    // Offset of the first candidate in list order whose next block is `next`; 0 when none.
    quint64 FindPrev(quint64 next) const;
    // Position of the candidate at `offset`, or -1. Candidates are in ascending offset order.
    std::ptrdiff_t FindOffset(quint64 offset) const;

private:
    void BuildPrevIndex() const;

    // Stored as four 32-bit values: every offset the scan finds fits in 32 bits.
    struct Packed
    {
        quint32 offset;
        quint32 blockSize;
        quint32 usedBytes;
        quint32 next;
    };
    std::vector<Packed, HugePageAllocator<Packed>> m_items;
    // (next, position) pairs sorted by next then position: the lookup of FindPrev in log time.
    // Built on first use after the list last grew.
    mutable std::vector<std::pair<quint32, quint32>, HugePageAllocator<std::pair<quint32, quint32>>> m_prevIndex;
    mutable bool m_prevIndexValid = false;
};
