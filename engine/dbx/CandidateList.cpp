#include "engine/dbx/CandidateList.h"

#include <algorithm>

void CandidateList::BuildPrevIndex() const
{
    m_prevIndex.clear();
    m_prevIndex.reserve(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        m_prevIndex.emplace_back(m_items[i].next, quint32(i));
    }
    std::sort(m_prevIndex.begin(), m_prevIndex.end());
    m_prevIndexValid = true;
}

quint64 CandidateList::FindPrev(quint64 next) const
{
    if (next > 0xFFFFFFFFull)
        return 0;
    if (!m_prevIndexValid)
        BuildPrevIndex();
    auto it = std::lower_bound(m_prevIndex.begin(), m_prevIndex.end(), std::make_pair(quint32(next), quint32(0)));
    if (it == m_prevIndex.end() || it->first != quint32(next))
        return 0;
    return m_items[it->second].offset;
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
