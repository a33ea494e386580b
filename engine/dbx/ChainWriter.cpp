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
    const CChainLayout::RunList& runs = layout.Runs();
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
    // `inChainOrder`: one thread writes the pieces one after another.
    CPieceWriter(const CDbxFile& file, const CChainLayout& layout, bool nulToUnderscore,
                 const std::vector<Piece>& pieces, CPrivateFileWriter& out, bool inChainOrder)
        : m_file(file)
        , m_layout(layout)
        , m_nulToUnderscore(nulToUnderscore)
        , m_pieces(pieces)
        , m_out(out)
        , m_inChainOrder(inChainOrder)
        , m_state(pieces.size(), kNotWritten)
        , m_end(layout.Length())
    {
    }

    // One thread's share: pieces in turn until none is left. A piece that could not be written
    // is noted: whether that loses the message is known once the text's end is.
    void Work()
    {
        std::vector<unsigned char> windowBuffer;
        CReadWindow window(m_file, windowBuffer);
        std::vector<char> text;
        for (std::size_t i = m_next++; i < m_pieces.size() && !m_stopped; i = m_next++) {
            if (m_pieces[i].textStart >= m_end.At())
                continue; // the text ends before it
            m_state[i] = WritePiece(window, text, m_pieces[i]);
            // In chain order nothing lies written beyond the text's end: no cut can make room.
            if (m_state[i] == kFailed && m_inChainOrder)
                m_stopped = true;
        }
    }

    // Once every thread's Work is done: cuts the file where the text ends. Pieces that threads
    // wrote beyond that end, before it was known, may have filled the disk; the room the cut
    // gives back goes to those before it that could not be written, so that the message is lost
    // only when the text before its end does not fit. False when it is lost.
    bool Finish()
    {
        const quint64 end = m_end.At();
        bool unwritten = false;
        bool roomMade = false;
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            unwritten = unwritten || (m_state[i] == kFailed && m_pieces[i].textStart < end);
            roomMade = roomMade || (m_state[i] != kNotWritten && m_pieces[i].textStart >= end);
        }
        if (unwritten) {
            if (!roomMade || !m_out.Truncate(end))
                return false;
            std::vector<unsigned char> windowBuffer;
            CReadWindow window(m_file, windowBuffer);
            std::vector<char> text;
            for (std::size_t i = 0; i < m_pieces.size() && m_pieces[i].textStart < m_end.At(); ++i) {
                if (m_state[i] == kFailed && WritePiece(window, text, m_pieces[i]) == kFailed)
                    return false;
            }
        }
        return m_end.At() == m_layout.Length() || m_out.Truncate(m_end.At());
    }

    const CTextEnd& End() const { return m_end; }

private:
    enum State : unsigned char
    {
        kNotWritten, // not reached, or nothing of it to write
        kWritten,
        kFailed,
    };

    State WritePiece(CReadWindow& window, std::vector<char>& text, const Piece& piece)
    {
        text.resize(std::size_t(piece.textEnd - piece.textStart));
        const quint64 got = ReadPiece(window, piece, text.data());
        if (got == 0)
            return kNotWritten;
        return m_out.WriteAt(text.data(), std::size_t(got), piece.textStart) ? kWritten : kFailed;
    }

    // The piece's text up to where its blocks stop reading whole (noted as the text's end).
    quint64 ReadPiece(CReadWindow& window, const Piece& piece, char* to)
    {
        const CChainLayout::RunList& runs = m_layout.Runs();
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
    CPrivateFileWriter& m_out;
    const bool m_inChainOrder;
    // Each piece's, set by the one thread that took it.
    std::vector<State> m_state;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_stopped{false};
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
    const unsigned threads = layout.Runs().size() < kRunsForThreads || pieces.size() < 2
                               ? 1u
                               : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    CPieceWriter writer(file, layout, nulToUnderscore, pieces, out, threads == 1);
    std::vector<std::future<void>> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.push_back(std::async(std::launch::async, [&writer] { writer.Work(); }));
        } catch (const std::system_error&) {
            break; // no thread to be had: fewer of them write it, or this one alone
        }
    }
    writer.Work();
    for (std::future<void>& helper : helpers)
        helper.get();
    bool ok = writer.Finish();
    ok = out.Close() && ok;
    if (writer.End().Failed())
        readErrors = 1;
    if (!ok)
        QFile::remove(path);
    return ok;
}
