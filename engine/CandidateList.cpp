/*
 * Keeps block candidates in the order added and answers two lookups. Which candidate's next block
 * is a given offset is found through a sorted (next, position) index, rebuilt lazily after any
 * append. Where an offset sits is found by a binary search that needs candidates added in
 * ascending offset order.
 */
#include "engine/CandidateList.h"

#include <algorithm>

void CandidateList::AddTail(const BlockCandidate& candidate)
{
    m_items.push_back(candidate);
    m_prevIndexValid = false;
}

void CandidateList::BuildPrevIndex() const
{
    m_prevIndex.clear();
    m_prevIndex.reserve(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // A next offset beyond 32 bits cannot occur (the scan widens 32-bit values), so the
        // narrowing keeps every value.
        m_prevIndex.emplace_back(quint32(m_items[i].next), quint32(i));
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
    // Searching for (next, 0) lands on the lowest position among equal next values, so the first
    // candidate in list order wins.
    auto it = std::lower_bound(m_prevIndex.begin(), m_prevIndex.end(), std::make_pair(quint32(next), quint32(0)));
    if (it == m_prevIndex.end() || it->first != quint32(next))
        return 0;
    return m_items[it->second].offset;
}

std::ptrdiff_t CandidateList::FindOffset(quint64 offset) const
{
    auto it = std::lower_bound(m_items.begin(), m_items.end(), offset,
                               [](const BlockCandidate& c, quint64 o) { return c.offset < o; });
    if (it == m_items.end() || it->offset != offset)
        return -1;
    return it - m_items.begin();
}
