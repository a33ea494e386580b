#include "engine/dbx/HeaderSlabs.h"

#include "engine/dbx/DbxTypes.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kSlabShift = 18;
constexpr quint64 kSlabSize = quint64(1) << kSlabShift;
// Jumps into one slab before it is read whole: a chain in a few far-apart places never is.
constexpr int kJumpsBeforeRead = 3;
// At most this many headers are kept (4 MB, those of a 100 MB stretch or more); when the next
// slab might not fit, the slabs start afresh. A slab holds a header at most every 4 bytes.
constexpr std::size_t kMaxHeaders = 1u << 18;
constexpr std::size_t kMaxSlabHeaders = kSlabSize / 4;
} // namespace

void CHeaderSlabs::Clear()
{
    m_slabs.clear();
    std::vector<Header>().swap(m_headers);
    std::vector<unsigned char>().swap(m_buffer);
}

bool CHeaderSlabs::Find(const CDbxFile& file, quint64 offset, unsigned char* head)
{
    // Headers are kept at 4-byte aligned offsets only, where the mail program puts them.
    if (offset % 4 != 0 || offset > 0xFFFFFFFFull)
        return false;
    if (file.OpenSerial() != m_openSerial) {
        Clear();
        m_openSerial = file.OpenSerial();
    }
    const quint64 index = offset >> kSlabShift;
    Slab& slab = m_slabs[index];
    const Slab* read = &slab;
    if (!slab.read) {
        if (++slab.jumps < kJumpsBeforeRead)
            return false;
        read = &Load(file, index);
    }
    const auto begin = m_headers.begin() + std::ptrdiff_t(read->begin);
    const auto end = m_headers.begin() + std::ptrdiff_t(read->end);
    const auto found = std::lower_bound(begin, end, offset,
                                        [](const Header& h, quint64 value) { return h.offset < value; });
    if (found == end || found->offset != offset)
        return false;
    for (int i = 0; i < 4; ++i)
        head[i] = static_cast<unsigned char>(found->offset >> (8 * i));
    std::memcpy(head + 4, found->rest.data(), found->rest.size());
    return true;
}

CHeaderSlabs::Slab& CHeaderSlabs::Load(const CDbxFile& file, quint64 index)
{
    if (m_headers.size() + kMaxSlabHeaders > kMaxHeaders) {
        m_slabs.clear();
        m_headers.clear(); // the store is kept for the next slabs
    }
    if (m_headers.capacity() < kMaxHeaders)
        m_headers.reserve(kMaxHeaders);
    Slab& kept = m_slabs[index];
    kept.read = true; // read once, whatever comes of it
    kept.begin = kept.end = m_headers.size();
    // A header that starts in the slab may end in the next one.
    const quint64 start = index << kSlabShift;
    m_buffer.resize(kSlabSize + kDbxBlockHeaderSize);
    const qint64 got = file.ReadShared(start, m_buffer.data(), m_buffer.size());
    if (got < qint64(kDbxBlockHeaderSize))
        return kept;
    const std::size_t last = std::min<std::size_t>(std::size_t(got) - kDbxBlockHeaderSize, kSlabSize - 1);
    for (std::size_t at = 0; at <= last; at += 4) {
        const unsigned char* p = m_buffer.data() + at;
        if (ReadLE32(p) != quint32(start + at))
            continue;
        Header header {quint32(start + at), {}};
        std::memcpy(header.rest.data(), p + 4, header.rest.size());
        m_headers.push_back(header);
    }
    kept.end = m_headers.size();
    return kept;
}
