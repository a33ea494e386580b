#include "engine/dbx/ChainText.h"

#include "engine/dbx/DbxTypes.h"
#include "engine/dbx/TempFiles.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {
// As the engine's own read cache. A reader that knows the bytes after a jump are not wanted
// (the chain goes on elsewhere) asks for less.
constexpr std::size_t kMinWindow = 8 * 1024;
// A few hundred reads for a 100 MB message, and little memory for each decoding thread.
constexpr std::size_t kMaxWindow = 256 * 1024;
// A message file is written in pieces of this size.
constexpr quint64 kWritePiece = 256 * 1024;
} // namespace

CReadWindow::CReadWindow(const CDbxFile& file, std::vector<unsigned char>& buffer)
    : m_file(file)
    , m_buffer(buffer)
    , m_size(kMinWindow)
{
}

qint64 CReadWindow::View(quint64 offset, std::size_t length, const unsigned char*& data, std::size_t ahead)
{
    const qint64 got = Fetch(offset, length, data, ahead);
    if (got < 0)
        ++m_readErrors;
    return got;
}

qint64 CReadWindow::Fetch(quint64 offset, std::size_t length, const unsigned char*& data, std::size_t ahead)
{
    const quint64 end = m_start + m_fill;
    if (offset >= m_start && offset + length <= end) {
        data = m_buffer.data() + (offset - m_start);
        return qint64(length);
    }
    const bool onwards = m_fill > 0 && offset >= m_start && offset <= end + kDbxReadOnwardsGap;
    m_size = onwards ? std::min(m_size * 2, kMaxWindow) : kMinWindow;
    // After a jump only what the reader goes on with; reads that go on forwards (blocks of one
    // chain between another's) take whole windows.
    const std::size_t size = std::max(onwards ? m_size : std::min(m_size, ahead), length);
    if (m_buffer.size() < size)
        m_buffer.resize(size);
    qint64 got = m_file.ReadShared(offset, m_buffer.data(), size);
    if (got < 0) {
        // The window may reach a bad sector that the wanted bytes do not: read just those.
        got = m_file.ReadShared(offset, m_buffer.data(), length);
        if (got < 0) {
            m_fill = 0;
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

bool CChainText::Follow(quint32 first, quint64 blocks, bool nulToUnderscore)
{
    m_layout.Clear();
    m_sorted.reset();
    m_nulToUnderscore = nulToUnderscore;
    const bool followed = ReadData(CollectBlocks(first, blocks));
    m_source.length = m_layout.Length();
    return followed;
}

bool CChainText::Follow(CChainLayout layout, bool nulToUnderscore)
{
    m_layout = std::move(layout);
    m_sorted.reset();
    m_nulToUnderscore = nulToUnderscore;
    const bool followed = ReadData(true);
    m_source.length = m_layout.Length();
    return followed;
}

bool CChainText::CollectBlocks(quint32 first, quint64 blocks)
{
    const quint64 length = m_window.File().GetLength();
    quint32 cur = first;
    for (quint64 done = 0; cur != 0 && done < blocks; ++done) {
        if (quint64(cur) + kDbxBlockHeaderSize > length)
            break;
        const unsigned char* head = nullptr;
        const qint64 got = m_window.Fetch(cur, kDbxBlockHeaderSize, head);
        if (got < 0)
            return false;
        if (std::size_t(got) < kDbxBlockHeaderSize)
            break;
        const quint64 dataStart = quint64(cur) + kDbxBlockHeaderSize;
        const quint32 count = std::min<quint32>(ReadLE32(head + 8), kDbxBlockDataMax);
        const quint32 next = ReadLE32(head + 12);
        // What lies beyond the end of the file gives nothing; ReadData finds what is really there.
        m_layout.Add(cur, quint32(std::min<quint64>(count, length - dataStart)));
        cur = next;
    }
    return true;
}

bool CChainText::ReadData(bool headersRead)
{
    const CChainLayout::RunList& runs = m_layout.Runs();
    std::vector<quint32> order(runs.size());
    std::iota(order.begin(), order.end(), 0u);
    const auto byOffset = [&runs](quint32 a, quint32 b) { return runs[a].fileOffset < runs[b].fileOffset; };
    if (!std::is_sorted(order.begin(), order.end(), byOffset))
        std::sort(order.begin(), order.end(), byOffset);

    // A text whose blocks lie apart is put in order on the way.
    m_sorted.reset();
    if (!m_scratchFolder.isEmpty() && CScatteredText::Suits(m_layout)) {
        m_sorted = std::make_unique<CScatteredText>();
        if (!m_sorted->Open(m_scratchFolder, m_layout.Length()))
            m_sorted.reset();
    }

    // The first block in chain order that did not read whole, and how much of it did.
    std::size_t endRun = runs.size();
    quint32 endBlock = 0;
    quint32 endCount = 0;
    bool failed = false;
    const auto runEnd = [&runs](quint32 r) { return runs[r].DataOffset(runs[r].blocks - 1) + runs[r].lastCount; };
    // After a jump the window reads only as far as the runs that follow closely in file order:
    // a chain whose blocks lie far apart costs a block a read, not a window a block.
    std::size_t closeTo = 0; // the runs in `order` before this follow closely on each other
    quint64 closeEnd = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const quint32 r = order[k];
        if (r > endRun)
            continue; // the text ends before this run already
        const CChainLayout::Run& run = runs[r];
        if (k >= closeTo) {
            closeEnd = runEnd(r);
            for (closeTo = k + 1; closeTo < order.size() && closeEnd - run.fileOffset < kMaxWindow
                                  && runs[order[closeTo]].fileOffset <= closeEnd + kDbxReadOnwardsGap;
                 ++closeTo)
                closeEnd = std::max(closeEnd, runEnd(order[closeTo]));
        }
        for (quint32 b = 0; b < run.blocks && (r < endRun || b < endBlock); ++b) {
            const quint32 count = run.DataCount(b);
            const unsigned char* data = nullptr;
            const quint64 at = run.DataOffset(b);
            const qint64 got = m_window.Fetch(at, count, data, std::size_t(std::max(closeEnd, at + count) - at));
            if (got < qint64(count)) {
                // The file fails here, or became shorter since it was measured.
                endRun = r;
                endBlock = b;
                endCount = got < 0 ? 0 : quint32(got);
                failed = got < 0;
                break;
            }
            if (m_sorted)
                m_sorted->Put(run.textStart + quint64(b) * kDbxBlockDataMax, data, count);
        }
    }
    if (m_sorted && !m_sorted->Finish())
        m_sorted.reset();
    if (endRun < runs.size())
        m_layout.Cut(endRun, endBlock, endCount);
    if (headersRead && !failed)
        return true;
    // One read error ends the chain, as one failed read ends the writing of its message file.
    ++m_followErrors;
    return false;
}

std::size_t CChainText::ReadSorted(quint64 offset, char* to, std::size_t length)
{
    std::size_t done = 0;
    while (m_sorted && done < length && offset + done < m_layout.Length()) {
        const quint64 at = offset + done;
        if ((at < m_sorted->Start() || at >= m_sorted->End()) && !m_sorted->Load(at)) {
            // The blocks one by one, from the .dbx file.
            m_sorted.reset();
            break;
        }
        const quint64 end = std::min(m_sorted->End(), m_layout.Length());
        const std::size_t take = std::size_t(std::min<quint64>(end - at, length - done));
        std::memcpy(to + done, m_sorted->At(at), take);
        done += take;
    }
    if (m_nulToUnderscore)
        std::replace(to, to + done, '\0', '_');
    return done;
}

qint64 CChainText::Read(quint64 offset, char* to, std::size_t length)
{
    const CChainLayout::RunList& runs = m_layout.Runs();
    if (offset >= m_layout.Length() || length == 0)
        return 0;
    if (const std::size_t sorted = ReadSorted(offset, to, length); sorted > 0)
        return qint64(sorted);
    // The last run that starts at or before the offset holds it (runs are never empty).
    auto run = std::upper_bound(runs.begin(), runs.end(), offset,
                                [](quint64 value, const CChainLayout::Run& r) { return value < r.textStart; });
    --run;
    std::size_t done = 0;
    while (done < length && run != runs.end()) {
        const quint64 inRun = offset + done - run->textStart;
        const quint64 block = inRun / kDbxBlockDataMax;
        const quint64 within = inRun % kDbxBlockDataMax;
        if (block >= run->blocks || within >= run->DataCount(quint32(block))) {
            ++run;
            continue;
        }
        const quint64 count = run->DataCount(quint32(block));
        const std::size_t take = std::size_t(std::min<quint64>(count - within, length - done));
        const unsigned char* data = nullptr;
        // Nothing beyond the run is read with it: the chain goes on elsewhere.
        const quint64 at = run->DataOffset(quint32(block)) + within;
        const quint64 runEnd = run->DataOffset(run->blocks - 1) + run->lastCount;
        const qint64 got = m_window.View(at, take, data, std::size_t(runEnd - at));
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
    if (WriteOnce(path))
        return true;
    if (!m_sorted)
        return false;
    // The text put in order takes room on the same disk: without it the message may fit.
    m_sorted.reset();
    return WriteOnce(path);
}

bool CChainText::WriteOnce(const QString& path)
{
    CPrivateFileWriter out;
    bool ok = out.Open(path);
    std::vector<char> piece(std::size_t(std::min<quint64>(m_layout.Length(), kWritePiece)));
    for (quint64 at = 0; ok && at < m_layout.Length();) {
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
