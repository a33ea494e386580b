#include "engine/dbx/CandidateList.h"

#include <algorithm>

void CandidateList::BuildPrevIndex() const
{
    // Positions only, sorted by looking their next block up: no (next, position) copy of the
    // list, which would double its size while the index is built. Next offsets mostly follow
    // the list's own order, so the lookups stay close together.
    m_prevIndex.resize(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_prevIndex[i] = quint32(i);
    std::sort(m_prevIndex.begin(), m_prevIndex.end(), [this](quint32 a, quint32 b) {
        return m_items[a].next < m_items[b].next || (m_items[a].next == m_items[b].next && a < b);
    });
    m_prevIndexValid = true;
}

quint64 CandidateList::FindPrev(quint64 next) const
{
    if (next > 0xFFFFFFFFull)
        return 0;
    if (!m_prevIndexValid)
        BuildPrevIndex();
    auto it = std::lower_bound(m_prevIndex.begin(), m_prevIndex.end(), quint32(next),
                               [this](quint32 position, quint32 key) { return m_items[position].next < key; });
    if (it == m_prevIndex.end() || m_items[*it].next != quint32(next))
        return 0;
    return m_items[*it].offset;
}

std::ptrdiff_t CandidateList::FindOffset(quint64 offset) const
{
    if (offset > 0xFFFFFFFFull)
        return -1;
    auto it = std::lower_bound(m_items.begin(), m_items.end(), quint32(offset),
                               [](const Packed& c, quint32 o) { return c.offset < o; });
    if (it == m_items.end() || it->offset != offset)
        return -1;
    return it - m_items.begin();
}
