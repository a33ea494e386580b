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
    const std::size_t i = LowerBound(offset);
    return i < m_items.size() && m_items[i].offset == offset ? std::ptrdiff_t(i) : -1;
}

void CandidateList::Prefetch(quint64 offset) const
{
    const std::size_t page = std::size_t(offset >> kPageShift);
    if (m_offsetStartsValid && page + 1 < m_offsetStarts.size())
        __builtin_prefetch(&m_offsetStarts[page]);
}

std::size_t CandidateList::LowerBound(quint64 offset) const
{
    std::size_t from = 0;
    std::size_t to = m_items.size();
    if (m_offsetStartsValid) {
        const std::size_t page = std::size_t(offset >> kPageShift);
        if (page + 1 >= m_offsetStarts.size())
            return m_items.size();
        from = m_offsetStarts[page];
        to = m_offsetStarts[page + 1];
        // A mail file's page holds a handful of headers, where a look along them costs less than
        // halving; a page of damaged records may hold a thousand, where it must not.
        if (to - from <= kLinearLookup) {
            while (from < to && m_items[from].offset < offset)
                ++from;
            return from;
        }
    }
    return std::size_t(std::lower_bound(m_items.begin() + std::ptrdiff_t(from), m_items.begin() + std::ptrdiff_t(to),
                                        offset, [](const Packed& c, quint64 o) { return c.offset < o; })
                       - m_items.begin());
}

namespace {

// Sorts keys (next block << 32 | position) by their next block, keeping positions in order among
// equal ones: two stable counting passes of 16 bits.
void SortByNext(std::vector<quint64>& keys, std::vector<quint64>& scratch)
{
    scratch.resize(keys.size());
    std::vector<quint32> starts;
    for (const int shift : {32, 48}) {
        starts.assign(0x10001, 0);
        for (const quint64 key : keys)
            ++starts[((key >> shift) & 0xFFFF) + 1];
        for (std::size_t k = 1; k < starts.size(); ++k)
            starts[k] += starts[k - 1];
        for (const quint64 key : keys)
            scratch[starts[(key >> shift) & 0xFFFF]++] = key;
        keys.swap(scratch);
    }
}

} // namespace

void CandidateList::PreparePredecessors(std::atomic<std::size_t>* done) const
{
    PrepareFindOffset();
    m_predecessors.assign(m_items.size(), kNone);
    const auto note = [this](std::ptrdiff_t next, std::size_t position) {
        quint32& first = m_predecessors[std::size_t(next)];
        first = std::min(first, quint32(position));
    };
    // A chain in file order points at the candidate after its own, found at once. Any other next
    // block may lie anywhere: looked up one by one, in list order, each would cost a few cache
    // misses. They are gathered instead, sorted by where they point, and looked up in file
    // order a batch at a time, so that the walk through the table goes one way.
    std::vector<quint64> pending;
    std::vector<quint64> scratch;
    bool sorted = true; // chains that skip a few headers point one way: no sort needed
    pending.reserve(std::min(m_items.size(), kPendingBatch));
    const auto resolve = [&] {
        if (!sorted)
            SortByNext(pending, scratch);
        // Next blocks in ascending order are mostly close to the one before.
        std::size_t at = 0;
        for (const quint64 key : pending) {
            const quint32 offset = quint32(key >> 32);
            std::size_t step = 0;
            while (step < kLinearLookup && at < m_items.size() && m_items[at].offset < offset) {
                ++at;
                ++step;
            }
            if (step == kLinearLookup)
                at = LowerBound(offset);
            if (at < m_items.size() && m_items[at].offset == offset)
                note(std::ptrdiff_t(at), std::size_t(quint32(key)));
        }
        pending.clear();
        sorted = true;
    };
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const quint32 next = m_items[i].next;
        if (i + 1 < m_items.size() && m_items[i + 1].offset == next) {
            note(std::ptrdiff_t(i + 1), i);
        } else if (i + 2 < m_items.size() && m_items[i + 2].offset == next) {
            note(std::ptrdiff_t(i + 2), i);
        } else {
            const quint64 key = quint64(next) << 32 | i;
            sorted = sorted && (pending.empty() || pending.back() <= key);
            pending.push_back(key);
            if (pending.size() == kPendingBatch)
                resolve();
        }
        if (done && i % kPendingBatch == 0)
            done->store(i, std::memory_order_relaxed);
    }
    resolve();
    if (done)
        done->store(m_items.size(), std::memory_order_relaxed);
}
