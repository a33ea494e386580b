#pragma once
// The blocks of one chain that the block table holds, to find a block that overlaps one of them
// (a loop, or a damaged chain stepping back into its own bytes). A block's bytes are its 16-byte
// header and at most 512 bytes of data, so a range can only meet blocks whose headers lie less
// than 528 bytes before it: those are neighbours in the table, and a bit a candidate says which
// of them the chain took. Nothing grows with how far apart the chain's blocks lie.
#include "engine/dbx/CandidateList.h"

#include <QtGlobal>

#include <vector>

class CTableExtents
{
public:
    // A new chain, followed through `table` (which must outlive the use) in a file of `length` bytes.
    void Reset(const CandidateList& table, quint64 length);
    // The chain took the block at position `index` of the table.
    void Take(std::size_t index);
    // Whether [begin, end) shares a byte with a block taken.
    bool Overlaps(quint64 begin, quint64 end) const;
    // The same for a range that starts at the block at position `at` of the table: its
    // neighbours are the only blocks it can meet, no search needed.
    bool OverlapsAround(std::size_t at, quint64 begin, quint64 end) const;

private:
    quint64 BlockEnd(std::size_t index) const;
    bool IsTaken(std::size_t index) const { return (m_bits[index >> 6] >> (index & 63)) & 1; }

    const CandidateList* m_table = nullptr;
    quint64 m_length = 0;
    std::vector<quint64> m_bits;
    std::vector<quint32> m_taken; // to clear the bits of the last chain
};
