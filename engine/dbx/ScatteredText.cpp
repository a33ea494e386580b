#include "engine/dbx/ScatteredText.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sys/uio.h>

namespace {
// Chains of fewer runs, or of runs this long on average, read well enough through a read window;
// a shorter text costs less a block at a time than a scratch file.
constexpr std::size_t kMinRuns = 64;
constexpr quint64 kLongRun = 4 * 1024;
constexpr quint64 kMinText = 1024 * 1024;
// What a stretch gathers before it is written out.
constexpr std::size_t kBufferBytes = 32 * 1024;
// A stretch's part of the scratch file: a block that starts in it may end past it.
constexpr quint64 kPartBytes = CScatteredText::kStretchBytes + 1024;
} // namespace

bool CScatteredText::Suits(const CChainLayout& layout)
{
    const std::size_t runs = layout.Runs().size();
    return runs >= kMinRuns && layout.Length() >= kMinText && layout.Length() / runs < kLongRun;
}

bool CScatteredText::Open(const QString& folder, quint64 length)
{
    if (!m_scratch.OpenScratch(folder))
        return false;
    m_stretches.resize(std::size_t(length / kStretchBytes + 1));
    return true;
}

void CScatteredText::Put(quint64 textStart, const unsigned char* data, quint32 count)
{
    const std::size_t index = std::size_t(textStart / kStretchBytes);
    if (m_failed || index >= m_stretches.size() || count == 0)
        return;
    Stretch& stretch = m_stretches[index];
    if (stretch.buffer.size() + count > kBufferBytes && !Flush(index))
        return;
    if (stretch.buffer.capacity() < kBufferBytes)
        stretch.buffer.reserve(kBufferBytes);
    stretch.buffer.insert(stretch.buffer.end(), data, data + count);
    stretch.pieces.push_back({quint32(textStart - index * kStretchBytes), count});
    stretch.first = std::min(stretch.first, textStart);
    stretch.end = std::max(stretch.end, textStart + count);
}

bool CScatteredText::Flush(std::size_t index)
{
    Stretch& stretch = m_stretches[index];
    if (stretch.buffer.empty())
        return true;
    if (stretch.written + stretch.buffer.size() > kPartBytes
        || !m_scratch.WriteAt(stretch.buffer.data(), stretch.buffer.size(), index * kPartBytes + stretch.written)) {
        m_failed = true;
        return false;
    }
    stretch.written += stretch.buffer.size();
    stretch.buffer.clear();
    return true;
}

bool CScatteredText::Finish()
{
    for (std::size_t i = 0; i < m_stretches.size() && !m_failed; ++i) {
        Flush(i);
        std::vector<unsigned char>().swap(m_stretches[i].buffer);
    }
    return !m_failed;
}

bool CScatteredText::Load(quint64 offset)
{
    m_start = m_end = 0;
    std::size_t index = std::size_t(offset / kStretchBytes);
    if (index < m_stretches.size() && offset < m_stretches[index].first && index > 0)
        --index; // in a block that began in the stretch before
    if (m_failed || index >= m_stretches.size())
        return false;
    const Stretch& stretch = m_stretches[index];
    if (offset < stretch.first || offset >= stretch.end)
        return false;
    // Each block straight to its place: the pieces were written one after another.
    const quint64 base = index * kStretchBytes;
    m_text.resize(std::size_t(stretch.end - stretch.first));
    std::vector<iovec> parts;
    quint64 at = index * kPartBytes;
    for (std::size_t i = 0; i < stretch.pieces.size();) {
        parts.clear();
        quint64 bytes = 0;
        for (; i < stretch.pieces.size() && parts.size() < std::size_t(IOV_MAX); ++i) {
            const Piece& piece = stretch.pieces[i];
            parts.push_back({m_text.data() + (base + piece.textOffset - stretch.first), piece.count});
            bytes += piece.count;
        }
        if (m_scratch.ReadAt(parts.data(), int(parts.size()), at) != qint64(bytes))
            return false;
        at += bytes;
    }
    m_start = stretch.first;
    m_end = stretch.end;
    return true;
}
