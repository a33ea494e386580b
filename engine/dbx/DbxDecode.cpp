// Messages of a list or save run decoded on worker threads and output in their original order.
#include "engine/dbx/ChainText.h"
#include "engine/dbx/DbxReader.h"
#include "engine/dbx/DecodeQueue.h"
#include "engine/dbx/TempFiles.h"
#include "engine/dbx/UniqueFd.h"
#include "engine/mime/CdoMessage.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <vector>
#include <unistd.h>

namespace {

std::atomic<quint64> g_messageFileNumber{0};

// A message file this run has just written, as a source for the parser.
class CWrittenText
{
public:
    // False unless the file holds exactly `length` bytes.
    bool Open(const QString& path, quint64 length)
    {
        quint64 size = 0;
        m_fd = CUniqueFd(OpenRegularFileForReading(path, size));
        if (!m_fd.IsValid() || size != length)
            return false;
        m_source.length = length;
        m_source.read = [fd = m_fd.Get()](quint64 offset, char* to, std::size_t wanted) -> qint64 {
            for (;;) {
                const ssize_t got = ::pread(fd, to, wanted, off_t(offset));
                if (got >= 0 || errno != EINTR)
                    return qint64(got);
            }
        };
        return true;
    }
    const CdoTextSource& Source() const { return m_source; }

private:
    CUniqueFd m_fd;
    CdoTextSource m_source;
};

// A message at least this long is parsed from its message file once written: reading the chain
// again would cost a read a block where its blocks lie apart.
constexpr quint64 kParseFromFileBytes = 1024 * 1024;

// The texts of the message's grid row as the grid keeps them, made here rather than on the
// user-interface thread, which adds the rows of every worker.
void MakeRowTexts(DecodedChain& chain)
{
    chain.dateText = FormatMailDate(chain.fields.date);
    chain.dateText.squeeze();
    chain.fields.from.squeeze();
    chain.fields.subject.squeeze();
}

// How long the user-interface thread waits for a message before it pumps again.
constexpr std::chrono::milliseconds kDecodeWait(20);
// The worker's whole job for one chain, reading its text from the file as it goes. A read error
// ends the text there; what came before it is kept. Memory that cannot be had skips this message
// only, counted with the read failures, so the run goes on with the next.
void DecodeChain(const CDbxFile& file, DecodedChain& chain)
{
    try {
        // Each worker keeps its read window from one message to the next.
        thread_local std::vector<unsigned char> window;
        CChainText text(file, window);
        text.SetScratchFolder(chain.scratchFolder);
        if (!text.Follow(std::move(chain.layout), chain.nulToUnderscore))
            chain.incomplete = true;
        chain.readOk = text.Length() > 0;
        if (chain.readOk) {
            if (!chain.messageFile.isEmpty())
                chain.written = text.WriteTo(chain.messageFile);
            // A save's message file holds the same text.
            CWrittenText written;
            const bool fromFile = chain.written && text.Length() >= kParseFromFileBytes
                               && written.Open(chain.messageFile, text.Length());
            ReadListFields(fromFile ? written.Source() : text.Source(), chain.wantAttachments, chain.fields);
            if (chain.wantAttachments)
                MakeRowTexts(chain);
        }
        // A read that fails only now (the disk gave the bytes a moment ago) leaves the text short too.
        chain.incomplete = chain.incomplete || text.ReadErrors() > 0;
        chain.readErrors += text.ReadErrors();
    } catch (const std::bad_alloc&) {
        chain.readOk = false;
        ++chain.readErrors;
        if (!chain.messageFile.isEmpty())
            QFile::remove(chain.messageFile);
    }
}

} // namespace

void CDbxReader::HandOutMessage(CMailGrid* grid, CDbxStatusWindow* status, bool save, quint32 first, bool deleted,
                                quint64 workDone)
{
    if (first == 0)
        return;
    if (save)
        WaitForHeldFiles();
    ChainMeasure measure = MeasureChain(first, true);
    if (measure.total == 0)
        return;
    if (!m_pDecoder) {
        const CDbxFile* file = &m_file;
        m_pDecoder = std::make_unique<CDecodeQueue>(CDecodeQueue::DefaultThreads(),
                                                    [file](DecodedChain& chain) { DecodeChain(*file, chain); });
    }
    DecodedChain chain;
    chain.first = first;
    chain.layout = std::move(measure.layout);
    chain.bytes = measure.textBytes;
    chain.nulToUnderscore = measure.nulToUnderscore;
    chain.incomplete = measure.incomplete;
    chain.deleted = deleted;
    chain.scratchFolder = m_strTempDir;
    chain.workDone = workDone;
    if (save) {
        // Written by the worker under a name of its own, which the save callback gets.
        chain.messageFile = m_strTempDir + QStringLiteral("part%1-%2.eml").arg(::getpid()).arg(++g_messageFileNumber);
    }
    chain.wantAttachments = !save && grid;
    m_progress.HandedOut(chain.bytes);
    m_pDecoder->Submit(std::move(chain));
    DeliverDecoded(grid, status, save, false);
}

void CDbxReader::DeliverDecoded(CMailGrid* grid, CDbxStatusWindow* status, bool save, bool all)
{
    // After a stop nothing more is handed out, but what was read before it is still output, in
    // order: waiting for it pumps, so the window stays live meanwhile.
    while (m_pDecoder && !m_pDecoder->IsEmpty()) {
        const bool wait = all || m_bAbort || m_pDecoder->IsFull();
        std::optional<DecodedChain> chain = m_pDecoder->TakeOldest(wait ? kDecodeWait : std::chrono::milliseconds(0));
        if (!chain) {
            if (!wait)
                return;
            Pump(); // a large message is still being decoded: the window stays live
            continue;
        }
        DeliverChain(grid, status, save, *chain);
        m_progress.Output(chain->workDone, chain->bytes);
    }
}

void CDbxReader::DeliverChain(CMailGrid* grid, CDbxStatusWindow* status, bool save, DecodedChain& chain)
{
    m_file.AddReadErrors(chain.readErrors);
    if (!chain.readOk)
        return;
    QString fullPath;
    if (chain.written) {
        // The worker's file goes to the save callback as it is. A message whose file could not
        // be written (a full disk) still reaches the callback, with no file, so that the save
        // counts it as not saved.
        m_messageFile = CMessageFile(chain.messageFile, chain.bytes, m_pHeldFiles);
        fullPath = chain.messageFile;
    } else if (!chain.messageFile.isEmpty()) {
        QFile::remove(chain.messageFile);
    }
    // A file the callback did not take goes with the message, also when the output throws: the
    // run then ends with no message file left behind.
    struct LetGo
    {
        CDbxReader& reader;
        ~LetGo()
        {
            reader.m_bMessageIncomplete = false;
            reader.m_messageFile.Remove();
        }
    } letGo{*this};
    m_bMessageIncomplete = chain.incomplete;
    OutputFields(grid, status, save, chain.fields, chain.dateText, chain.first, fullPath, chain.deleted);
}

void CDbxReader::WaitForHeldFiles()
{
    // Only the files the callback holds are waited for: whoever holds them lets them go on a thread
    // of its own. After a stop the message reached now still goes out, as one that was read.
    while (m_pDecoder && !m_bAbort) {
        const quint64 held = m_pHeldFiles->Bytes();
        if (held == 0 || m_pDecoder->HasRoomBeside(held))
            return;
        m_pHeldFiles->WaitForRelease(kDecodeWait);
        Pump();
    }
}
