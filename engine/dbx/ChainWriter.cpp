#include "engine/dbx/ChainWriter.h"

#include "engine/dbx/ChainText.h"
#include "engine/dbx/TempFiles.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Text a thread reads and writes at a time.
constexpr quint64 kPieceText = 1024 * 1024;
// A chain of this many runs or more is read by several threads (one in file order reads in
// large windows and gains nothing from them).
constexpr std::size_t kRunsForThreads = 4096;
constexpr unsigned kMaxThreads = 4;

// Whole blocks of the text: from block `block` of run `run`, the text [textStart, textEnd).
struct Piece
{
    std::size_t run = 0;
    quint32 block = 0;
    quint64 textStart = 0;
    quint64 textEnd = 0;
};

std::vector<Piece> SplitIntoPieces(const CChainLayout& layout)
{
    std::vector<Piece> pieces;
    const std::vector<CChainLayout::Run>& runs = layout.Runs();
    Piece piece;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (quint32 b = 0; b < runs[r].blocks; ++b) {
            if (piece.textEnd - piece.textStart >= kPieceText) {
                pieces.push_back(piece);
                piece = {r, b, piece.textEnd, piece.textEnd};
            }
            piece.textEnd += runs[r].DataCount(b);
        }
    }
    if (piece.textEnd > piece.textStart)
        pieces.push_back(piece);
    return pieces;
}

// Where the text must end: the first block, in chain order, that did not read whole.
class CTextEnd
{
public:
    explicit CTextEnd(quint64 length)
        : m_at(length)
    {
    }
    void Note(quint64 at, bool failed)
    {
        std::lock_guard lock(m_mutex);
        if (at < m_at) {
            m_at = at;
            m_failed = failed;
        }
    }
    quint64 At() const
    {
        std::lock_guard lock(m_mutex);
        return m_at;
    }
    bool Failed() const
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    mutable std::mutex m_mutex;
    quint64 m_at;
    bool m_failed = false;
};

class CPieceWriter
{
public:
    CPieceWriter(const CDbxFile& file, const CChainLayout& layout, bool nulToUnderscore,
                 const std::vector<Piece>& pieces, const CPrivateFileWriter& out)
        : m_file(file)
        , m_layout(layout)
        , m_nulToUnderscore(nulToUnderscore)
        , m_pieces(pieces)
        , m_out(out)
        , m_end(layout.Length())
    {
    }

    // One thread's share: pieces in turn until none is left. False on a write error.
    bool Work()
    {
        std::vector<unsigned char> windowBuffer;
        CReadWindow window(m_file, windowBuffer);
        std::vector<char> text;
        for (std::size_t i = m_next++; i < m_pieces.size() && !m_writeFailed; i = m_next++) {
            const Piece& piece = m_pieces[i];
            if (piece.textStart >= m_end.At())
                continue; // the text ends before it
            text.resize(std::size_t(piece.textEnd - piece.textStart));
            const quint64 got = ReadPiece(window, piece, text.data());
            if (got > 0 && !m_out.WriteAt(text.data(), std::size_t(got), piece.textStart)) {
                m_writeFailed = true;
                return false;
            }
        }
        return true;
    }

    const CTextEnd& End() const { return m_end; }

private:
    // The piece's text up to where its blocks stop reading whole (noted as the text's end).
    quint64 ReadPiece(CReadWindow& window, const Piece& piece, char* to)
    {
        const std::vector<CChainLayout::Run>& runs = m_layout.Runs();
        quint64 at = piece.textStart;
        std::size_t r = piece.run;
        quint32 b = piece.block;
        while (at < piece.textEnd) {
            const CChainLayout::Run& run = runs[r];
            const quint32 count = run.DataCount(b);
            const quint64 dataOffset = run.DataOffset(b);
            const quint64 runEnd = run.DataOffset(run.blocks - 1) + run.lastCount;
            const unsigned char* data = nullptr;
            const qint64 got = window.Fetch(dataOffset, count, data, std::size_t(runEnd - dataOffset));
            const quint32 kept = got > 0 ? quint32(got) : 0;
            char* put = to + (at - piece.textStart);
            std::copy(data, data + kept, put);
            if (m_nulToUnderscore)
                std::replace(put, put + kept, '\0', '_');
            if (kept < count) {
                m_end.Note(at + kept, got < 0);
                return at + kept - piece.textStart;
            }
            at += count;
            if (++b == run.blocks) {
                ++r;
                b = 0;
            }
        }
        return at - piece.textStart;
    }

    const CDbxFile& m_file;
    const CChainLayout& m_layout;
    const bool m_nulToUnderscore;
    const std::vector<Piece>& m_pieces;
    const CPrivateFileWriter& m_out;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_writeFailed{false};
    CTextEnd m_end;
};

} // namespace

bool WriteChainFile(const CDbxFile& file, const CChainLayout& layout, bool nulToUnderscore, const QString& path,
                    quint64& readErrors)
{
    readErrors = 0;
    CPrivateFileWriter out;
    if (!out.Open(path))
        return false;
    const std::vector<Piece> pieces = SplitIntoPieces(layout);
    CPieceWriter writer(file, layout, nulToUnderscore, pieces, out);
    bool ok = true;
    const unsigned threads = layout.Runs().size() < kRunsForThreads
                               ? 1u
                               : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    if (threads > 1 && pieces.size() > 1) {
        std::vector<std::future<bool>> helpers;
        for (unsigned t = 1; t < threads; ++t) {
            try {
                helpers.push_back(std::async(std::launch::async, [&writer] { return writer.Work(); }));
            } catch (const std::system_error&) {
                break; // no thread to be had: fewer of them write it, or this one alone
            }
        }
        ok = writer.Work();
        for (std::future<bool>& helper : helpers)
            ok = helper.get() && ok;
    } else {
        ok = writer.Work();
    }
    const quint64 end = writer.End().At();
    if (ok && end < layout.Length())
        ok = out.Truncate(end);
    ok = out.Close() && ok;
    if (writer.End().Failed())
        readErrors = 1;
    if (!ok)
        QFile::remove(path);
    return ok;
}
