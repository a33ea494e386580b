/*
 * Records the file ranges that chains have taken and tells whether a new range overlaps one.
 * Ranges arriving in ascending order extend a sorted forward list of disjoint spans. Any range
 * that starts before the list's end is split at piece boundaries into in-piece parts, which are
 * held in an open-addressing table by piece, with parts past the inline ones kept in a map. Clear
 * empties both stores for the next chain.
 */
#include "engine/dbx/ChainExtents.h"

#include <algorithm>

namespace {
constexpr std::size_t kFirstSlots = 64;

// A multiplicative hash. The mask needs a power-of-two size, which holds because every size is 64
// doubled.
std::size_t SlotOf(quint64 piece, std::size_t slots)
{
    return std::size_t((piece * 0x9E3779B97F4A7C15ull) >> 20) & (slots - 1);
}
} // namespace

void CChainExtents::Clear()
{
    // A large table is dropped rather than wiped, so that one huge chain does not make every
    // small one after it pay for its table.
    // A table nothing was added to since is clean already (most chains keep to the forward list).
    if (m_slots.size() > kFirstSlots)
        decltype(m_slots)().swap(m_slots);
    else if (m_used > 0)
        std::fill(m_slots.begin(), m_slots.end(), Slot {});
    m_used = 0;
    m_forward.clear();
    m_more.clear();
    m_lastEnd = 0;
}

const CChainExtents::Slot* CChainExtents::Find(quint64 piece) const
{
    if (m_slots.empty())
        return nullptr;
    // Keys are the piece plus one, so 0 marks an empty slot. Probing ends at an empty slot, and
    // FindOrAdd's half-full limit guarantees one exists.
    const quint32 key = quint32(piece + 1);
    for (std::size_t i = SlotOf(piece, m_slots.size());; i = (i + 1) & (m_slots.size() - 1)) {
        if (m_slots[i].key == key)
            return &m_slots[i];
        if (m_slots[i].key == 0)
            return nullptr;
    }
}

CChainExtents::Slot& CChainExtents::FindOrAdd(quint64 piece)
{
    // Growing before adding keeps the table at most half full. The first add grows an empty table
    // to 64, and the 33rd (33*2 > 64) doubles it to 128.
    if ((m_used + 1) * 2 > m_slots.size())
        Grow();
    const quint32 key = quint32(piece + 1);
    for (std::size_t i = SlotOf(piece, m_slots.size());; i = (i + 1) & (m_slots.size() - 1)) {
        if (m_slots[i].key == key)
            return m_slots[i];
        if (m_slots[i].key == 0) {
            m_slots[i].key = key;
            ++m_used;
            return m_slots[i];
        }
    }
}

void CChainExtents::Grow()
{
    // The old keys are distinct, so each takes the first empty slot of its probe run.
    decltype(m_slots) old(std::max(kFirstSlots, m_slots.size() * 2));
    old.swap(m_slots);
    for (const Slot& slot : old) {
        if (slot.key == 0)
            continue;
        for (std::size_t i = SlotOf(slot.key - 1, m_slots.size());; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i].key == 0) {
                m_slots[i] = slot;
                break;
            }
        }
    }
}

void CChainExtents::AddPart(quint64 piece, Part part)
{
    Slot& slot = FindOrAdd(piece);
    if (slot.count < kInlineParts)
        slot.parts[slot.count] = part;
    else
        m_more[piece].push_back(part);
    // count includes every part of the piece, inline and spilled, so a count above kInlineParts
    // means m_more holds the rest.
    ++slot.count;
}

CChainExtents::Part& CChainExtents::LastPart(quint64 piece)
{
    // The last range's part is the one its piece took last.
    Slot& slot = FindOrAdd(piece);
    // Expects a part already added for this piece; Take only calls it for the piece in which its
    // previous range ended.
    return slot.count <= kInlineParts ? slot.parts[slot.count - 1] : m_more[piece].back();
}

bool CChainExtents::PieceOverlaps(quint64 piece, quint16 begin, quint16 end) const
{
    const Slot* slot = Find(piece);
    if (!slot)
        return false;
    const auto hits = [begin, end](const Part& p) { return p.begin < end && begin < p.end; };
    const int inlineCount = std::min<int>(slot->count, kInlineParts);
    if (std::any_of(slot->parts.begin(), slot->parts.begin() + inlineCount, hits))
        return true;
    if (slot->count <= kInlineParts)
        return false;
    const std::vector<Part>& more = m_more.at(piece);
    return std::any_of(more.begin(), more.end(), hits);
}

bool CChainExtents::Overlaps(quint64 begin, quint64 end) const
{
    if (begin >= end)
        return false;
    // The first forward range starting after begin overlaps when it starts before end. The range
    // before it starts at or before begin, and it overlaps when it ends past begin.
    auto next = std::upper_bound(m_forward.begin(), m_forward.end(), begin,
                                 [](quint64 value, const auto& range) { return value < range.first; });
    if (next != m_forward.end() && next->first < end)
        return true;
    if (next != m_forward.begin() && std::prev(next)->second > begin)
        return true;
    // The table is checked piece by piece: a range from half a piece to one and a half pieces
    // checks the back half of piece 0, then the front half of piece 1.
    for (quint64 piece = begin >> kPieceShift; begin < end; ++piece) {
        const quint64 pieceStart = piece << kPieceShift;
        const quint64 partEnd = std::min(end, pieceStart + kPieceSize);
        if (PieceOverlaps(piece, quint16(begin - pieceStart), quint16(partEnd - pieceStart)))
            return true;
        begin = partEnd;
    }
    return false;
}

void CChainExtents::Prefetch(quint64 begin) const
{
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[SlotOf(begin >> kPieceShift, m_slots.size())]);
}

void CChainExtents::Take(quint64 begin, quint64 end)
{
    if (begin >= end)
        return;
    if (m_forward.empty() || begin >= m_forward.back().second) {
        if (!m_forward.empty() && begin == m_forward.back().second)
            m_forward.back().second = end;
        else
            m_forward.emplace_back(begin, end);
        // A forward range breaks any run of table parts, so the next out-of-order range starts a
        // new part.
        m_lastEnd = 0;
        return;
    }
    // The boundary test keeps a range that starts on a new piece from growing the last part of the
    // piece before it.
    if (m_lastEnd != 0 && begin == m_lastEnd && (begin & (kPieceSize - 1)) != 0) {
        // A chain that runs on through neighbouring blocks: its part in this piece grows.
        const quint64 piece = begin >> kPieceShift;
        const quint64 pieceStart = piece << kPieceShift;
        const quint64 partEnd = std::min(end, pieceStart + kPieceSize);
        LastPart(piece).end = quint16(partEnd - pieceStart);
        begin = partEnd;
    }
    m_lastEnd = end;
    for (quint64 piece = begin >> kPieceShift; begin < end; ++piece) {
        const quint64 pieceStart = piece << kPieceShift;
        const quint64 partEnd = std::min(end, pieceStart + kPieceSize);
        AddPart(piece, {quint16(begin - pieceStart), quint16(partEnd - pieceStart)});
        begin = partEnd;
    }
}
