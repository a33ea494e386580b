#pragma once
// The file ranges that the blocks of one chain took so far, to find a block that overlaps one
// of them (a loop, or a damaged chain stepping back into its own bytes). Ranges that lie beyond
// every earlier one (a chain running forwards through the file) join a short sorted list. A chain
// whose blocks lie apart takes hundreds of thousands of other ranges: each is kept, cut at 4 KiB
// boundaries, with the piece of the file it lies in, so a question reads one or two pieces
// (usually one cache line each), however many ranges there are.
#include "engine/dbx/HugePageAllocator.h"

#include <QtGlobal>

#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

class CChainExtents
{
public:
    void Clear();
    // Whether [begin, end) shares a byte with a range taken.
    bool Overlaps(quint64 begin, quint64 end) const;
    // Takes [begin, end), which overlaps none; a range that goes on from the last one taken joins it.
    void Take(quint64 begin, quint64 end);
    // Asks the processor for what a question about `begin` reads, while other work goes on.
    void Prefetch(quint64 begin) const;

private:
    static constexpr int kPieceShift = 12;
    static constexpr quint64 kPieceSize = quint64(1) << kPieceShift;
    // Part of a range within its piece, from the piece's start: [begin, end), end up to 4096.
    struct Part
    {
        quint16 begin;
        quint16 end;
    };
    static constexpr int kInlineParts = 14;
    // One piece in an open-addressed table; a piece with more parts (tiny blocks) keeps the
    // rest in m_more.
    struct alignas(64) Slot
    {
        quint32 key = 0; // piece + 1; 0: free
        quint16 count = 0;
        std::array<Part, kInlineParts> parts {};
    };

    const Slot* Find(quint64 piece) const;
    Slot& FindOrAdd(quint64 piece);
    void Grow();
    void AddPart(quint64 piece, Part part);
    Part& LastPart(quint64 piece);
    bool PieceOverlaps(quint64 piece, quint16 begin, quint16 end) const;

    // Ranges beyond all earlier ones, in file order.
    std::vector<std::pair<quint64, quint64>> m_forward;
    std::vector<Slot, HugePageAllocator<Slot>> m_slots;
    std::size_t m_used = 0;
    std::unordered_map<quint64, std::vector<Part>> m_more;
    quint64 m_lastEnd = 0; // end of the range taken last into the pieces; 0: none
};
