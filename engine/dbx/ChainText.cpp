#include "engine/dbx/ChainText.h"

#include "engine/dbx/DbxTypes.h"
#include "engine/dbx/TempFiles.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {
// As the engine's own read cache: a scattered chain costs little per block.
constexpr std::size_t kMinWindow = 8 * 1024;
// A few hundred reads for a 100 MB message, and little memory for each decoding thread.
constexpr std::size_t kMaxWindow = 256 * 1024;
constexpr quint64 kBlockSpan = kDbxBlockHeaderSize + kDbxBlockDataMax;
// A message file is written in pieces of this size.
constexpr quint64 kWritePiece = 256 * 1024;
} // namespace

CReadWindow::CReadWindow(const CDbxFile& file, std::vector<unsigned char>& buffer)
    : m_file(file)
    , m_buffer(buffer)
    , m_size(kMinWindow)
{
}

qint64 CReadWindow::View(quint64 offset, std::size_t length, const unsigned char*& data)
{
    const quint64 end = m_start + m_fill;
    if (offset >= m_start && offset + length <= end) {
        data = m_buffer.data() + (offset - m_start);
        return qint64(length);
    }
    // Reading on from this window (or within it, past its end) goes on growing it.
    const bool onwards = m_fill > 0 && offset >= m_start && offset <= end;
    m_size = onwards ? std::min(m_size * 2, kMaxWindow) : kMinWindow;
    const std::size_t size = std::max(m_size, length);
    if (m_buffer.size() < size)
        m_buffer.resize(size);
    qint64 got = m_file.ReadShared(offset, m_buffer.data(), size);
    if (got < 0) {
        // The window may reach a bad sector that the wanted bytes do not: read just those.
        got = m_file.ReadShared(offset, m_buffer.data(), length);
        if (got < 0) {
            m_fill = 0;
            ++m_readErrors;
            return -1;
        }
    }
    m_start = offset;
    m_fill = std::size_t(got);
    data = m_buffer.data();
    return std::min<qint64>(got, qint64(length));
}

CChainText::CChainText(const CDbxFile& file, std::vector<unsigned char>& window)
    : m_window(file, window)
{
    m_source.read = [this](quint64 offset, char* to, std::size_t length) { return Read(offset, to, length); };
}

void CChainText::AddBlock(quint32 offset, quint32 count)
{
    if (count == 0)
        return;
    if (!m_runs.empty()) {
        Run& run = m_runs.back();
        if (run.lastCount == kDbxBlockDataMax && quint64(offset) == run.fileOffset + run.blocks * kBlockSpan) {
            ++run.blocks;
            run.lastCount = count;
            m_length += count;
            return;
        }
    }
    m_runs.push_back({m_length, offset, 1, count});
    m_length += count;
}

bool CChainText::Follow(quint32 first, quint64 blocks, bool nulToUnderscore)
{
    m_runs.clear();
    m_length = 0;
    m_nulToUnderscore = nulToUnderscore;
    const bool followed = FollowBlocks(first, blocks);
    m_source.length = m_length;
    return followed;
}

bool CChainText::FollowBlocks(quint32 first, quint64 blocks)
{
    const CDbxFile& file = m_window.File();
    quint32 cur = first;
    for (quint64 done = 0; cur != 0 && done < blocks; ++done) {
        if (quint64(cur) + kDbxBlockHeaderSize > file.GetLength())
            break;
        const unsigned char* head = nullptr;
        const qint64 got = m_window.View(cur, kDbxBlockHeaderSize, head);
        if (got < 0)
            return false;
        if (std::size_t(got) < kDbxBlockHeaderSize)
            break;
        const quint32 next = ReadLE32(head + 12);
        const std::size_t count = std::min<quint32>(ReadLE32(head + 8), kDbxBlockDataMax);
        const unsigned char* data = nullptr;
        const qint64 dataGot = count ? m_window.View(quint64(cur) + kDbxBlockHeaderSize, count, data) : 0;
        if (dataGot < 0)
            return false;
        AddBlock(cur, quint32(dataGot));
        cur = next;
    }
    return true;
}

qint64 CChainText::Read(quint64 offset, char* to, std::size_t length)
{
    if (offset >= m_length || length == 0)
        return 0;
    // The last run that starts at or before the offset holds it (runs are never empty).
    auto run = std::upper_bound(m_runs.begin(), m_runs.end(), offset,
                                [](quint64 value, const Run& r) { return value < r.textStart; });
    --run;
    std::size_t done = 0;
    while (done < length && run != m_runs.end()) {
        const quint64 inRun = offset + done - run->textStart;
        const quint64 block = inRun / kDbxBlockDataMax;
        const quint64 within = inRun % kDbxBlockDataMax;
        const quint64 count = block + 1 == run->blocks ? run->lastCount : kDbxBlockDataMax;
        if (block >= run->blocks || within >= count) {
            ++run;
            continue;
        }
        const std::size_t take = std::size_t(std::min<quint64>(count - within, length - done));
        const unsigned char* data = nullptr;
        const qint64 got = m_window.View(run->fileOffset + block * kBlockSpan + kDbxBlockHeaderSize + within, take, data);
        if (got < qint64(take)) {
            // Read whole when the chain was followed: the disk fails now.
            ++m_lateErrors;
            return done > 0 ? qint64(done) : -1;
        }
        std::memcpy(to + done, data, take);
        if (m_nulToUnderscore)
            std::replace(to + done, to + done + take, '\0', '_');
        done += take;
    }
    return qint64(done);
}

bool CChainText::WriteTo(const QString& path)
{
    CPrivateFileWriter out;
    bool ok = out.Open(path);
    std::vector<char> piece(std::size_t(std::min<quint64>(m_length, kWritePiece)));
    for (quint64 at = 0; ok && at < m_length;) {
        const qint64 got = Read(at, piece.data(), piece.size());
        if (got <= 0)
            break;
        ok = out.Write(piece.data(), std::size_t(got));
        at += quint64(got);
    }
    ok = out.Close() && ok;
    if (!ok)
        QFile::remove(path);
    return ok;
}
