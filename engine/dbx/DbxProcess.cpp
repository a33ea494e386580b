// The engine object's life and its processing of one file: the indexed pass, then the
// lost-message pass.
#include "engine/dbx/DbxReader.h"
#include "engine/dbx/DecodeQueue.h"
#include "engine/model/MailGrid.h"
#include "engine/model/MailSelection.h"
#include "engine/dbx/TempFiles.h"
#include "engine/dbx/UiSinks.h"

#include <QDir>

#include <algorithm>

CDbxReader::CDbxReader(CDbxProgressBar* progress)
    : m_pCandidates(std::make_unique<CandidateList>())
    , m_strTempDir(DbxTempDir())
    , m_pProgress(progress)
    , m_progress(progress)
{
}

CDbxReader::~CDbxReader() = default;

namespace {
// Used-block lists shorter than this (4 MiB) are never reordered: they grow as any list does.
constexpr std::size_t kCompactUsedBlocksFrom = std::size_t(1) << 20;

// Why a run that went on to its end is not complete. Another program that wrote to, cut or
// touched the file meanwhile (the lock is advisory) is told rather than the parts that could not
// be read: those may be its doing, and reading the file again once it is left alone helps.
QString IncompleteRunText(const CDbxFile& file)
{
    return file.ChangedSinceOpen() ? QStringLiteral("The file was changed by another program while it was read")
                                   : QStringLiteral("Some parts of the file could not be read");
}
} // namespace

void CDbxReader::AddUsedBlock(quint64 offset, std::ptrdiff_t candidate)
{
    // A block already recorded is not recorded again: a file's chains hold millions of blocks.
    if (!m_pUsedBlocks.empty() && m_pUsedBlocks.back().Offset() == offset)
        return;
    if (m_candidateUsedReady) {
        const std::ptrdiff_t i = candidate >= 0 ? candidate : m_pCandidates->FindOffset(offset);
        if (i >= 0) {
            if (m_candidateUsed[std::size_t(i)])
                return;
            m_candidateUsed[std::size_t(i)] = true;
        }
    }
    if (m_pUsedBlocks.size() == m_pUsedBlocks.capacity() && m_pUsedBlocks.size() >= kCompactUsedBlocksFrom)
        CompactUsedBlocks();
    m_pUsedBlocks.push_back({quint32(offset)});
}

void CDbxReader::CompactUsedBlocks()
{
    // A damaged index that names one long chain many times records its blocks again each time:
    // the list keeps each block once, and grows only when that does not free half of it.
    const auto byOffset = [](const BlockRef& a, const BlockRef& b) { return a.low < b.low; };
    std::sort(m_pUsedBlocks.begin(), m_pUsedBlocks.end(), byOffset);
    m_pUsedBlocks.erase(std::unique(m_pUsedBlocks.begin(), m_pUsedBlocks.end(),
                                    [](const BlockRef& a, const BlockRef& b) { return a.low == b.low; }),
                        m_pUsedBlocks.end());
    if (m_pUsedBlocks.size() > m_pUsedBlocks.capacity() / 2)
        m_pUsedBlocks.reserve(m_pUsedBlocks.capacity() * 2);
}

bool CDbxReader::IsBlockUsed(quint64 offset) const
{
    if (m_candidateUsedReady) {
        const std::ptrdiff_t i = m_pCandidates->FindOffset(offset);
        if (i >= 0)
            return m_candidateUsed[std::size_t(i)];
    }
    return std::any_of(m_pUsedBlocks.begin(), m_pUsedBlocks.end(),
                       [offset](const BlockRef& b) { return b.Offset() == offset; });
}

template <typename Pass>
void CDbxReader::RunPass(CMailGrid* grid, CDbxStatusWindow* status, bool save, Pass&& pass)
{
    try {
        pass();
    } catch (...) {
        // An error outside the per-message handling (memory that cannot be had, a thread that
        // cannot start) ends this pass only, counted like a part of the file that could not be
        // read; what it handed out is still output. An error again meanwhile ends the run
        // (ProcessFile).
        m_file.AddReadErrors(1);
        DeliverDecoded(grid, status, save, true);
    }
}

bool CDbxReader::ProcessFile(QString path, CMailGrid* grid, CDbxStatusWindow* status, bool save,
                             const CMailSelection* selection, bool whole)
{
    try {
        return ProcessFileOrThrow(std::move(path), grid, status, save, selection, whole);
    } catch (...) {
        // The same error where no pass can take it (while a failed pass outputs what it handed
        // out, in the grid, in the save callback): the run ends here, its decoding threads
        // ended and the messages not yet output dropped with their files. What was output
        // stays, and the run is not complete.
        m_bMessageIncomplete = false;
        if (m_bAbort) {
            SetLastError(QStringLiteral("User aborted process"));
        } else if (!m_file.IsOpen()) {
            SetLastError(QStringLiteral("Unable to open file..."));
        } else {
            m_file.AddReadErrors(1);
            SetLastError(IncompleteRunText(m_file));
        }
        return false;
    }
}

bool CDbxReader::ProcessFileOrThrow(QString path, CMailGrid* grid, CDbxStatusWindow* status, bool save,
                                    const CMailSelection* selection, bool whole)
{
    if (path.endsWith(QDir::separator()))
        path.chop(1);
    if (!save && grid)
        grid->RemoveAll();
    m_bAbort = false;
    if (!m_file.Open(path)) {
        SetLastError(QStringLiteral("Unable to open file..."));
        return false;
    }
    m_strDbxPath = path;
    // The decoding threads end with the run, also when an error ends it. Both passes output
    // everything they handed out, also after a stop, and after an error that ends a pass; only
    // an error while they are output leaves chains behind, dropped here.
    struct StopDecoding
    {
        std::unique_ptr<CDecodeQueue>& decoder;
        ~StopDecoding() { decoder.reset(); }
    } stopDecoding{m_pDecoder};

    const bool lostPass = !save || (m_nSaveRange >= SAVERANGE_SELECTED && m_nSaveRange <= SAVERANGE_DELETED_ONLY);
    // Chains of this run that jump around the file may make the lost pass's scan early.
    m_farHeaderReads = 0;
    m_bScanFollows = lostPass;
    struct ScanFollowsOnlyInRun
    {
        bool& follows;
        ~ScanFollowsOnlyInRun() { follows = false; }
    } scanFollowsOnlyInRun{m_bScanFollows};

    // About one block per 528 bytes of file; twice that is reserved (address space, not touched)
    // so that the list of used blocks never needs a copy of itself, in either pass.
    if (m_pUsedBlocks.empty())
        m_pUsedBlocks.reserve(std::size_t(m_file.GetLength() / 256) + 16);
    // A pass that ended, also at an error, shows its end; a stopped one stays where it stopped.
    RunPass(grid, status, save, [&] { ReadIndexedMessages(grid, status, save, selection, whole); });
    if (m_bAbort) {
        SetLastError(QStringLiteral("User aborted process"));
        return false;
    }
    m_progress.Finish();
    if (lostPass) {
        RunPass(grid, status, save, [&] { FindLostMessages(grid, status, save, selection, whole); });
        if (!m_bAbort)
            m_progress.Finish();
    }
    if (m_bAbort) {
        SetLastError(QStringLiteral("User aborted process"));
        return false;
    }
    // Both passes went past what the disk would not give, or the file changed meanwhile:
    // everything else is listed or saved, but the run is not complete.
    if (m_file.ChangedSinceOpen() || m_file.GetReadErrorCount() > 0) {
        SetLastError(IncompleteRunText(m_file));
        return false;
    }
    return true;
}

void CDbxReader::ReadIndexedMessages(CMailGrid* grid, CDbxStatusWindow* status, bool save,
                                     const CMailSelection* selection, bool whole)
{
    m_progress.Start();
    m_header.fill(0); // bytes a short file does not hold read as 0: no index
    const qint64 got = m_file.ReadAt(0, m_header.data(), m_header.size());
    if (got < 0)
        return; // counted by the file; the lost-message pass still runs
    const bool fileSelected = save && selection && selection->HasFile(m_strDbxPath);

    const quint32 n = ReadLE32(m_header.data() + kDbxHeaderIndexCount);
    const quint32 root = ReadLE32(m_header.data() + kDbxHeaderIndexRoot);
    if (n == 0 || root == 0)
        return;
    LoadIndex(root, n);
    if (!m_pIndex)
        return;

    // Only filled positions are visited; an unfilled one would be skipped without any read. The bar
    // moves by the positions, or by the bytes of the file, whose messages are output, whichever is
    // further: a few large messages may take most of the time.
    m_progress.BeginStage(n, 100);
    m_progress.CountBytesToo(std::min<quint64>(m_file.GetLength(), 0xFFFFFFFFull));
    for (const IndexSlot& slot : *m_pIndex) {
        if (m_bAbort)
            break;
        m_progress.Reach(slot.position);
        if (slot.record == 0)
            continue;
        ReadIndexRecord(slot.record);
        if (!(GetFieldMask() & 0x10))
            continue;
        const quint32 first = GetFieldValue(4);
        AddUsedBlock(first);

        bool write = true;
        if (save) {
            switch (m_nSaveRange) {
            case SAVERANGE_ALL:
            case SAVERANGE_EXISTING_ONLY:
                break;
            case SAVERANGE_SELECTED:
                write = whole || (fileSelected && selection->IsMessageSelected(m_strDbxPath, first));
                break;
            default:
                write = false;
                break;
            }
        }
        if (write) {
            HandOutMessage(grid, status, save, first, false, quint64(slot.position) + 1);
        } else {
            QString name = QStringLiteral("dd.eml");
            ExtractMessage(m_strTempDir, name, first, 0, true);
        }
    }
    DeliverDecoded(grid, status, save, true);
    m_pIndex.reset();
}
