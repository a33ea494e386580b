#include "engine/dbx/CandidateList.h"

#include <algorithm>

void CandidateList::BuildPrevIndex() const
{
    // Sorting (next, position) pairs is several times faster than sorting positions by a looked-up
    // key; only the positions are kept.
    std::vector<std::pair<quint32, quint32>, HugePageAllocator<std::pair<quint32, quint32>>> pairs;
    pairs.reserve(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i)
        pairs.emplace_back(m_items[i].next, quint32(i));
    std::sort(pairs.begin(), pairs.end());
    m_prevIndex.clear();
    m_prevIndex.reserve(pairs.size());
    for (const auto& pair : pairs)
        m_prevIndex.push_back(pair.second);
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
