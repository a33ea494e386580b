#include "engine/dbx/ReadChecksum.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
constexpr quint64 kPageSize = 4096;

// The hash of the bytes at `offset`. Their place is in the seed, so that the same bytes read
// elsewhere (a block moved in the file) count apart; Qt hashes with a seed with AES
// instructions, which keep up with the reads.
quint64 RangeHash(quint64 offset, const unsigned char* data, std::size_t length)
{
    const quint64 seed = (offset * 0x9E3779B97F4A7C15ull) ^ (quint64(length) * 0xC2B2AE3D27D4EB4Full) ^ 0x165667B19E3779F9ull;
    return quint64(qHashBits(data, length, std::size_t(seed | 1)));
}

bool ReadAll(int fd, quint64 offset, unsigned char* buffer, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, buffer + done, length - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

// A page the current read of this thread hashes: one it claimed, or one that another read was
// hashing, of which it hashes the bytes it got.
struct Work
{
    quint64 page;
    bool claimed;
};
// Begin fills it, End or Abandon empties it.
thread_local std::vector<Work> t_work;
} // namespace

void CReadChecksum::Reset(quint64 length)
{
    const std::lock_guard lock(m_rangesMutex);
    m_length = length;
    const quint64 pages = (length + kPageSize - 1) / kPageSize;
    m_pages = pages ? std::make_unique<std::atomic<unsigned char>[]>(pages) : nullptr;
    for (quint64 i = 0; i < pages; ++i)
        m_pages[i].store(kUntouched, std::memory_order_relaxed);
    m_sum = 0;
    m_differed = false;
    m_ranges.clear();
    m_ranges.shrink_to_fit();
}

CReadChecksum::Range CReadChecksum::PageRange(quint64 page) const
{
    const quint64 begin = page * kPageSize;
    return {begin, std::size_t(std::min(begin + kPageSize, m_length) - begin)};
}

void CReadChecksum::Begin(quint64 offset, std::size_t length)
{
    t_work.clear();
    if (offset >= m_length || length == 0)
        return;
    const quint64 last = (std::min<quint64>(offset + length, m_length) - 1) / kPageSize;
    for (quint64 page = offset / kPageSize; page <= last; ++page) {
        // Hashed before this read began: a change since shows in that page at the end.
        unsigned char state = m_pages[page].load(std::memory_order_acquire);
        if (state == kHashed)
            continue;
        // Else one read hashes it; one that began while another was at it (which may have got
        // other bytes) hashes the bytes it got there as well.
        const bool claimed = state == kUntouched
            && m_pages[page].compare_exchange_strong(state, kClaimed, std::memory_order_acq_rel);
        t_work.push_back({page, claimed});
    }
}

void CReadChecksum::End(int fd, quint64 offset, const unsigned char* data, std::size_t delivered)
{
    for (const Work& work : t_work) {
        if (work.claimed) {
            HashPage(fd, work.page, offset, data, delivered);
            continue;
        }
        const Range range = PageRange(work.page);
        const quint64 begin = std::max(range.offset, offset);
        const quint64 end = std::min(range.offset + range.length, offset + delivered);
        if (begin < end)
            AddRange(begin, data + (begin - offset), std::size_t(end - begin));
    }
    t_work.clear();
}

void CReadChecksum::Abandon()
{
    for (const Work& work : t_work) {
        if (work.claimed)
            m_pages[work.page].store(kUntouched, std::memory_order_release);
    }
    t_work.clear();
}

void CReadChecksum::HashPage(int fd, quint64 page, quint64 offset, const unsigned char* data, std::size_t delivered)
{
    const Range range = PageRange(page);
    const quint64 begin = std::max(range.offset, offset);
    const quint64 end = std::min(range.offset + range.length, offset + delivered);
    if (begin == range.offset && end == range.offset + range.length) {
        m_sum.fetch_add(RangeHash(range.offset, data + (range.offset - offset), range.length), std::memory_order_relaxed);
        m_pages[page].store(kHashed, std::memory_order_release);
        return;
    }
    // The read got part of the page: the whole page is read once more to hash it, and the part
    // the read got must be what the page holds now, else the file changed under the read.
    unsigned char whole[kPageSize];
    if (begin >= end || !ReadAll(fd, range.offset, whole, range.length)) {
        m_pages[page].store(kUntouched, std::memory_order_release);
        if (begin < end)
            AddRange(begin, data + (begin - offset), std::size_t(end - begin));
        return;
    }
    if (std::memcmp(whole + (begin - range.offset), data + (begin - offset), std::size_t(end - begin)) != 0)
        m_differed = true;
    m_sum.fetch_add(RangeHash(range.offset, whole, range.length), std::memory_order_relaxed);
    m_pages[page].store(kHashed, std::memory_order_release);
}

void CReadChecksum::AddRange(quint64 offset, const unsigned char* data, std::size_t length)
{
    m_sum.fetch_add(RangeHash(offset, data, length), std::memory_order_relaxed);
    const std::lock_guard lock(m_rangesMutex);
    m_ranges.push_back({offset, length});
}

bool CReadChecksum::Matches(int fd) const
{
    if (m_differed)
        return false;
    const std::lock_guard lock(m_rangesMutex);
    quint64 sum = 0;
    std::vector<unsigned char> buffer(kPageSize);
    const quint64 pages = (m_length + kPageSize - 1) / kPageSize;
    for (quint64 page = 0; page < pages; ++page) {
        if (m_pages[page].load(std::memory_order_acquire) != kHashed)
            continue;
        const Range range = PageRange(page);
        if (!ReadAll(fd, range.offset, buffer.data(), range.length))
            return false;
        sum += RangeHash(range.offset, buffer.data(), range.length);
    }
    for (const Range& range : m_ranges) {
        if (buffer.size() < range.length)
            buffer.resize(range.length);
        if (!ReadAll(fd, range.offset, buffer.data(), range.length))
            return false;
        sum += RangeHash(range.offset, buffer.data(), range.length);
    }
    return sum == m_sum.load();
}
