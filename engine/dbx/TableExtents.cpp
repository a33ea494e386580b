/*
 * Tracks the table positions a chain took in a bitset, with a list of the set positions, so that a
 * new chain on the same table clears only those bits. Overlap checks visit only table entries
 * whose header lies within one block span before the range or inside it.
 */
#include "engine/dbx/TableExtents.h"

#include "engine/dbx/DbxTypes.h"

#include <algorithm>

void CTableExtents::Reset(const CandidateList& table, quint64 length)
{
    const std::size_t words = (table.GetCount() + 63) / 64;
    // A different table or size needs fresh bits; with more taken blocks than words, zeroing every
    // word is no more work than clearing each taken one.
    if (m_table != &table || m_bits.size() != words || m_taken.size() > words) {
        m_bits.assign(words, 0);
    } else {
        for (const quint32 index : m_taken)
            m_bits[index >> 6] = 0;
    }
    m_taken.clear();
    m_table = &table;
    m_length = length;
}

void CTableExtents::Take(std::size_t index)
{
    m_bits[index >> 6] |= quint64(1) << (index & 63);
    m_taken.push_back(quint32(index));
}

quint64 CTableExtents::BlockEnd(std::size_t index) const
{
    const quint64 dataStart = m_table->OffsetAt(index) + kDbxBlockHeaderSize;
    // Data running past the file's end counts only up to it: dataStart at length−100 with 512 data
    // bytes ends at length.
    return dataStart + std::min<quint64>(m_table->HeaderAt(index).dataBytes, m_length - dataStart);
}

bool CTableExtents::OverlapsAround(std::size_t at, quint64 begin, quint64 end) const
{
    if (m_taken.empty() || begin >= end)
        return false;
    constexpr quint64 kSpan = kDbxBlockHeaderSize + kDbxBlockDataMax;
    // Counts down from `at` to 0 (i-- > 0 still visits 0), stopping at a header a full span or
    // more before begin, which cannot reach it.
    for (std::size_t i = at + 1; i-- > 0 && m_table->OffsetAt(i) + kSpan > begin;) {
        if (IsTaken(i) && BlockEnd(i) > begin)
            return true;
    }
    for (std::size_t i = at + 1; i < m_table->GetCount() && m_table->OffsetAt(i) < end; ++i) {
        if (IsTaken(i))
            return true;
    }
    return false;
}

bool CTableExtents::Overlaps(quint64 begin, quint64 end) const
{
    if (m_taken.empty() || begin >= end)
        return false;
    constexpr quint64 kSpan = kDbxBlockHeaderSize + kDbxBlockDataMax;
    // The lowest header offset whose block could reach begin: with a span of 528, begin 1000 gives
    // 473; clamped at 0 to avoid wrapping.
    const quint64 from = begin >= kSpan ? begin - kSpan + 1 : 0;
    for (std::size_t i = m_table->LowerBound(from); i < m_table->GetCount(); ++i) {
        const quint64 offset = m_table->OffsetAt(i);
        if (offset >= end)
            break;
        if (IsTaken(i) && BlockEnd(i) > begin)
            return true;
    }
    return false;
}
