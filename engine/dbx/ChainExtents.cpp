#include "engine/dbx/ChainExtents.h"

void CChainExtents::Clear()
{
    m_ranges.clear();
    m_pieces.clear();
}

bool CChainExtents::Overlaps(quint64 begin, quint64 end) const
{
    if (begin >= end || m_ranges.empty())
        return false;
    for (quint64 piece = begin >> kPieceShift; piece <= (end - 1) >> kPieceShift; ++piece) {
        const auto found = m_pieces.find(piece);
        if (found == m_pieces.end())
            continue;
        for (const quint32 i : found->second) {
            if (m_ranges[i].begin < end && begin < m_ranges[i].end)
                return true;
        }
    }
    return false;
}

void CChainExtents::Take(quint64 begin, quint64 end)
{
    if (begin >= end)
        return;
    if (!m_ranges.empty() && m_ranges.back().end == begin) {
        // A chain that runs on through neighbouring blocks stays one range.
        Range& last = m_ranges.back();
        const quint64 lastPiece = (last.end - 1) >> kPieceShift;
        last.end = end;
        Enter(quint32(m_ranges.size() - 1), lastPiece + 1, (end - 1) >> kPieceShift);
        return;
    }
    m_ranges.push_back({begin, end});
    Enter(quint32(m_ranges.size() - 1), begin >> kPieceShift, (end - 1) >> kPieceShift);
}

void CChainExtents::Enter(quint32 range, quint64 fromPiece, quint64 toPiece)
{
    for (quint64 piece = fromPiece; piece <= toPiece; ++piece)
        m_pieces[piece].push_back(range);
}
