#pragma once
// Block headers found by the lost-message scan, in scan order (ascending offset). Once the scan
// has read the whole file, this is also the table that chains are followed through: every header
// whose first word holds its own offset, 12 bytes each, so that following a chain, in whatever
// order its blocks lie, is a walk in memory rather than a read a block.
#include "engine/dbx/HugePageAllocator.h"
#include "engine/dbx/MappedArray.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <vector>

struct BlockCandidate
{
    quint64 offset = 0;     // high half always 0
    quint32 blockSize = 0;  // kept only as whether it is 512
    quint32 usedBytes = 0;  // kept only up to 512, all a block's text takes
    quint64 next = 0;       // widened 32-bit next-block offset
};

// What following a chain needs of a header held in the table.
struct TableHeader
{
    quint32 next = 0;
    quint32 dataBytes = 0; // the used-bytes field, at most 512: 0 exactly when it is 0
    bool fullSize = false; // the block-size field is 512
};

class CandidateList
{
public:
    void AddTail(const BlockCandidate& candidate)
    {
        // The scan widens 32-bit file values, so nothing is lost in the narrowing.
        m_items.push_back({quint32(candidate.offset), quint32(candidate.next),
                           quint16(std::min<quint32>(candidate.usedBytes, kMaxData)),
                           quint16(candidate.blockSize == kMaxData ? kFullSize : 0)});
        m_prevIndexValid = false;
        m_offsetStartsValid = false;
        m_predecessors.clear();
    }
    void Reserve(std::size_t count) { m_items.reserve(count); }
    bool IsEmpty() const { return m_items.empty(); }
    std::size_t GetCount() const { return m_items.size(); }
    BlockCandidate At(std::size_t i) const
    {
        const Packed& p = m_items[i];
        return {p.offset, p.flags & kFullSize ? kMaxData : 0u, p.used, p.next};
    }
    quint64 OffsetAt(std::size_t i) const { return m_items[i].offset; }
    TableHeader HeaderAt(std::size_t i) const
    {
        const Packed& p = m_items[i];
        return {p.next, p.used, (p.flags & kFullSize) != 0};
    }

    // Offset of the first candidate in list order whose next block is `next`; 0 when none.
    quint64 FindPrev(quint64 next) const;
    // Builds what FindPrev searches (else its first call does), and where FindOffset starts
    // looking, e.g. on another thread.
    void PrepareFindPrev() const
    {
        if (!m_prevIndexValid)
            BuildPrevIndex();
        PrepareFindOffset();
    }
    // Builds where FindOffset starts looking (else each call searches the whole list).
    void PrepareFindOffset() const
    {
        if (!m_offsetStartsValid)
            BuildOffsetStarts();
    }
    // Position of the candidate at `offset`, or -1. Candidates are in ascending offset order.
    // `near`: a position to try first and its successor (a chain's next block usually follows
    // its last in the file).
    std::ptrdiff_t FindOffset(quint64 offset, std::ptrdiff_t near = -1) const;
    // Position of the first candidate at `offset` or beyond; GetCount() when there is none.
    std::size_t LowerBound(quint64 offset) const;
    // Builds PredecessorOf (else it answers none). `done`, where given, counts the candidates
    // dealt with so far, for another thread to read.
    void PreparePredecessors(std::atomic<std::size_t>* done = nullptr) const;
    // Position of the first candidate in list order whose next block is the candidate at
    // `index`; -1 when none. What FindPrev answers for its offset, by position.
    std::ptrdiff_t PredecessorOf(std::size_t index) const
    {
        return index < m_predecessors.size() && m_predecessors[index] != kNone ? std::ptrdiff_t(m_predecessors[index]) : -1;
    }
    // Asks the processor for what a FindOffset of `offset` reads first.
    void Prefetch(quint64 offset) const;

private:
    void BuildPrevIndex() const;
    void BuildOffsetStarts() const;

    static constexpr quint32 kMaxData = 512;
    static constexpr quint32 kNone = ~quint32(0);
    static constexpr quint16 kFullSize = 1;
    // Each 4 KiB of the file holds about eight headers: a look-up reads its page's start and a
    // line or two of the list.
    static constexpr int kPageShift = 12;
    // Pages with more headers than this are halved.
    static constexpr std::size_t kLinearLookup = 16;
    // Next blocks looked up together by PreparePredecessors: 8 MiB with their sort's copy.
    static constexpr std::size_t kPendingBatch = std::size_t(1) << 19;

    struct Packed
    {
        quint32 offset;
        quint32 next;
        quint16 used;
        quint16 flags;
    };
    MappedArray<Packed> m_items;
    // Positions sorted by their next block, then by position: the lookup of FindPrev in log
    // time. Built on first use after the list last grew.
    mutable std::vector<quint32, HugePageAllocator<quint32>> m_prevIndex;
    mutable bool m_prevIndexValid = false;
    mutable std::vector<quint32> m_prevStarts;   // into m_prevIndex, by the upper half of the next block
    mutable std::vector<quint32, HugePageAllocator<quint32>> m_offsetStarts; // into m_items, by 4 KiB page
    mutable bool m_offsetStartsValid = false;
    mutable std::vector<quint32, HugePageAllocator<quint32>> m_predecessors; // by position; kNone: none
};
