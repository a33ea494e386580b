#include "engine/dbx/HeaderSlabs.h"

#include "engine/dbx/DbxTypes.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kSlabShift = 18;
constexpr quint64 kSlabSize = quint64(1) << kSlabShift;
constexpr int kStartShift = 11;
constexpr std::size_t kStarts = (kSlabSize >> kStartShift) + 1;
// Jumps into one slab before it is read whole: a chain in a few far-apart places never is.
constexpr int kJumpsBeforeRead = 3;
// What the headers of an ordinary file take, 16 bytes for every 528 of the file, and their index.
constexpr quint64 kFileBytesPerHeaderByte = 24;
constexpr std::size_t kMinBound = std::size_t(4) << 20;
constexpr std::size_t kMaxBound = std::size_t(64) << 20;
} // namespace

std::size_t CHeaderSlabs::BoundFor(const CDbxFile& file)
{
    return std::size_t(std::clamp<quint64>(file.GetLength() / kFileBytesPerHeaderByte, kMinBound, kMaxBound));
}

std::size_t CHeaderSlabs::BytesOf(const Slab& slab)
{
    return slab.headers.size() * sizeof(Header) + slab.starts.size() * sizeof(quint32);
}

void CHeaderSlabs::Clear()
{
    std::vector<Slab>().swap(m_slabs);
    std::vector<quint32>().swap(m_read);
    m_heldBytes = 0;
    m_slabReads = 0;
    m_clock = 0;
    m_chainStart = 0;
    std::vector<unsigned char>().swap(m_buffer);
}

bool CHeaderSlabs::Find(const CDbxFile& file, quint64 offset, unsigned char* head)
{
    // Headers are kept at 4-byte aligned offsets only, where the mail program puts them.
    if (offset % 4 != 0 || offset > 0xFFFFFFFFull || offset >= file.GetLength())
        return false;
    if (file.OpenSerial() != m_openSerial || m_slabs.empty()) {
        Clear();
        m_openSerial = file.OpenSerial();
        m_bound = BoundFor(file);
        m_slabs.resize(std::size_t((file.GetLength() - 1) >> kSlabShift) + 1);
    }
    const quint64 index = offset >> kSlabShift;
    Slab& slab = m_slabs[std::size_t(index)];
    if (slab.lastUse == 0) {
        if (++slab.jumps < kJumpsBeforeRead)
            return false;
        Load(file, index, slab);
    }
    slab.lastUse = ++m_clock;
    if (slab.starts.empty())
        return false; // the slab could not be read
    const std::size_t within = std::size_t(offset & (kSlabSize - 1)) >> kStartShift;
    const auto begin = slab.headers.begin() + std::ptrdiff_t(slab.starts[within]);
    const auto end = slab.headers.begin() + std::ptrdiff_t(slab.starts[within + 1]);
    const auto found = std::lower_bound(begin, end, offset, [](const Header& h, quint64 value) { return h.offset < value; });
    if (found == end || found->offset != offset)
        return false;
    for (int i = 0; i < 4; ++i)
        head[i] = static_cast<unsigned char>(found->offset >> (8 * i));
    std::memcpy(head + 4, found->rest.data(), found->rest.size());
    return true;
}

void CHeaderSlabs::Prefetch(quint64 offset) const
{
    const std::size_t index = std::size_t(offset >> kSlabShift);
    if (index >= m_slabs.size() || m_slabs[index].starts.empty())
        return;
    __builtin_prefetch(&m_slabs[index].starts[std::size_t(offset & (kSlabSize - 1)) >> kStartShift]);
}

void CHeaderSlabs::Load(const CDbxFile& file, quint64 index, Slab& slab)
{
    ++m_slabReads;
    // A header that starts in the slab may end in the next one.
    const quint64 start = index << kSlabShift;
    m_buffer.resize(kSlabSize + kDbxBlockHeaderSize);
    const qint64 got = file.ReadShared(start, m_buffer.data(), m_buffer.size());
    std::vector<Header> headers;
    std::vector<quint32> starts;
    if (got >= qint64(kDbxBlockHeaderSize)) {
        starts.assign(kStarts, 0);
        const std::size_t last = std::min<std::size_t>(std::size_t(got) - kDbxBlockHeaderSize, kSlabSize - 1);
        for (std::size_t at = 0; at <= last; at += 4) {
            const unsigned char* p = m_buffer.data() + at;
            if (ReadLE32(p) != quint32(start + at))
                continue;
            Header header {quint32(start + at), {}};
            std::memcpy(header.rest.data(), p + 4, header.rest.size());
            headers.push_back(header);
            ++starts[(at >> kStartShift) + 1];
        }
        for (std::size_t i = 1; i < kStarts; ++i)
            starts[i] += starts[i - 1];
    }
    // Room is made before it is kept: this slab, the one used last, is never the one dropped.
    MakeRoom(headers.size() * sizeof(Header) + starts.size() * sizeof(quint32));
    slab.headers = std::move(headers);
    slab.starts = std::move(starts);
    slab.lastUse = ++m_clock; // read once, whatever came of it, until it is dropped
    m_heldBytes += BytesOf(slab);
    m_read.push_back(quint32(index));
}

void CHeaderSlabs::StartChain()
{
    m_chainStart = m_clock + 1;
}

void CHeaderSlabs::MakeRoom(std::size_t bytes)
{
    // An eighth at a time, so that slabs coming and going cost one sort for many of them.
    if (m_heldBytes + bytes > kEarlierChains)
        DropOldest(bytes, kEarlierChains - kEarlierChains / 8, m_chainStart);
    if (m_heldBytes + bytes > m_bound)
        DropOldest(bytes, m_bound - m_bound / 8, ~quint64(0));
}

void CHeaderSlabs::DropOldest(std::size_t bytes, std::size_t bound, quint64 usedBefore)
{
    // The least recently used first; those used since `usedBefore` stay.
    std::sort(m_read.begin(), m_read.end(),
              [this](quint32 a, quint32 b) { return m_slabs[a].lastUse < m_slabs[b].lastUse; });
    std::size_t dropped = 0;
    while (dropped < m_read.size() && m_heldBytes + bytes > bound && m_slabs[m_read[dropped]].lastUse < usedBefore) {
        Slab& oldest = m_slabs[m_read[dropped++]];
        m_heldBytes -= BytesOf(oldest);
        // Jumps there start afresh: a slab whose chain moved on is read again only if it comes back.
        oldest = Slab {};
    }
    m_read.erase(m_read.begin(), m_read.begin() + std::ptrdiff_t(dropped));
}
