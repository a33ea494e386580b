#include "engine/dbx/CandidateList.h"

#include <algorithm>

void CandidateList::BuildPrevIndex() const
{
    // Positions only, sorted by looking their next block up: no (next, position) copy of the
    // list, which would double its size while the index is built. Next offsets mostly follow
    // the list's own order, so the lookups stay close together.
    // First by the upper half of the next block (a counting sort, in position order), then each
    // such group by the whole value: small sorts that stay in the cache, however the next
    // blocks jump around.
    m_prevStarts.assign(0x10001, 0);
    for (const Packed& item : m_items)
        ++m_prevStarts[(item.next >> 16) + 1];
    for (std::size_t k = 1; k < m_prevStarts.size(); ++k)
        m_prevStarts[k] += m_prevStarts[k - 1];
    m_prevIndex.resize(m_items.size());
    std::vector<quint32> fill(m_prevStarts.begin(), m_prevStarts.end() - 1);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_prevIndex[fill[m_items[i].next >> 16]++] = quint32(i);
    for (std::size_t k = 0; k + 1 < m_prevStarts.size(); ++k) {
        std::sort(m_prevIndex.begin() + m_prevStarts[k], m_prevIndex.begin() + m_prevStarts[k + 1],
                  [this](quint32 a, quint32 b) {
                      return m_items[a].next < m_items[b].next || (m_items[a].next == m_items[b].next && a < b);
                  });
    }
    m_prevIndexValid = true;
}

void CandidateList::BuildOffsetStarts() const
{
    // Where the candidates of each 4 KiB page of the file begin; one more for the end.
    const std::size_t pages = m_items.empty() ? 1 : std::size_t(m_items.back().offset >> kPageShift) + 2;
    m_offsetStarts.assign(pages, 0);
    for (const Packed& item : m_items)
        ++m_offsetStarts[(item.offset >> kPageShift) + 1];
    for (std::size_t k = 1; k < pages; ++k)
        m_offsetStarts[k] += m_offsetStarts[k - 1];
    m_offsetStartsValid = true;
}

quint64 CandidateList::FindPrev(quint64 next) const
{
    if (next > 0xFFFFFFFFull)
        return 0;
    if (!m_prevIndexValid)
        BuildPrevIndex();
    const quint32 upper = quint32(next) >> 16;
    const auto end = m_prevIndex.begin() + m_prevStarts[upper + 1];
    auto it = std::lower_bound(m_prevIndex.begin() + m_prevStarts[upper], end, quint32(next),
                               [this](quint32 position, quint32 key) { return m_items[position].next < key; });
    if (it == end || m_items[*it].next != quint32(next))
        return 0;
    return m_items[*it].offset;
}

std::ptrdiff_t CandidateList::FindOffset(quint64 offset, std::ptrdiff_t near) const
{
    if (offset > 0xFFFFFFFFull)
        return -1;
    if (near >= 0) {
        for (std::size_t i = std::size_t(near); i < std::size_t(near) + 2 && i < m_items.size(); ++i) {
            if (m_items[i].offset == offset)
                return std::ptrdiff_t(i);
        }
    }
    auto from = m_items.begin();
    auto to = m_items.end();
    if (m_offsetStartsValid) {
        const std::size_t page = std::size_t(offset >> kPageShift);
        if (page + 1 >= m_offsetStarts.size())
            return -1;
        from = m_items.begin() + m_offsetStarts[page];
        to = m_items.begin() + m_offsetStarts[page + 1];
        // A page holds a handful: a look along them costs less than halving.
        for (auto it = from; it != to; ++it) {
            if (it->offset >= offset)
                return it->offset == offset ? it - m_items.begin() : -1;
        }
        return -1;
    }
    auto it = std::lower_bound(from, to, quint32(offset), [](const Packed& c, quint32 o) { return c.offset < o; });
    if (it == to || it->offset != offset)
        return -1;
    return it - m_items.begin();
}

void CandidateList::Prefetch(quint64 offset) const
{
    const std::size_t page = std::size_t(offset >> kPageShift);
    if (m_offsetStartsValid && page + 1 < m_offsetStarts.size())
        __builtin_prefetch(&m_offsetStarts[page]);
}

std::size_t CandidateList::LowerBound(quint64 offset) const
{
    if (!m_offsetStartsValid)
        return std::size_t(std::lower_bound(m_items.begin(), m_items.end(), offset,
                                            [](const Packed& c, quint64 o) { return c.offset < o; })
                           - m_items.begin());
    const std::size_t page = std::size_t(offset >> kPageShift);
    if (page + 1 >= m_offsetStarts.size())
        return m_items.size();
    std::size_t i = m_offsetStarts[page];
    while (i < m_offsetStarts[page + 1] && m_items[i].offset < offset)
        ++i;
    return i;
}

void CandidateList::PreparePredecessors() const
{
    PrepareFindOffset();
    m_predecessors.assign(m_items.size(), kNone);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // A chain in file order points at the candidate after its own.
        const std::ptrdiff_t next = FindOffset(m_items[i].next, std::ptrdiff_t(i + 1));
        if (next >= 0 && m_predecessors[std::size_t(next)] == kNone)
            m_predecessors[std::size_t(next)] = quint32(i);
    }
}
