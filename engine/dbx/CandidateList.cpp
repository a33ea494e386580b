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
    BuildStarts(m_offsetStarts, m_items.size(), [this](std::size_t i) { return m_items[i].offset; });
    m_offsetStartsValid = true;
}

template <typename Value>
void CandidateList::BuildStarts(std::vector<quint32>& starts, std::size_t count, Value value)
{
    starts.assign(0x10001, quint32(count));
    for (std::size_t i = count; i-- > 0;)
        starts[value(i) >> 16] = quint32(i);
    // Upper halves that no value has begin where the next one that has begins.
    for (std::size_t k = 0x10000; k-- > 0;)
        starts[k] = std::min(starts[k], starts[k + 1]);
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

std::ptrdiff_t CandidateList::FindOffset(quint64 offset) const
{
    if (offset > 0xFFFFFFFFull)
        return -1;
    auto from = m_items.begin();
    auto to = m_items.end();
    if (m_offsetStartsValid) {
        const quint32 upper = quint32(offset) >> 16;
        from = m_items.begin() + m_offsetStarts[upper];
        to = m_items.begin() + m_offsetStarts[upper + 1];
    }
    auto it = std::lower_bound(from, to, quint32(offset), [](const Packed& c, quint32 o) { return c.offset < o; });
    if (it == to || it->offset != offset)
        return -1;
    return it - m_items.begin();
}
