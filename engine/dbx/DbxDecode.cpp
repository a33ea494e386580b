// Messages of a list or save run decoded on worker threads and output in their original order.
#include "engine/dbx/ChainText.h"
#include "engine/dbx/DbxReader.h"
#include "engine/dbx/DecodeQueue.h"
#include "engine/dbx/TempFiles.h"
#include "engine/mime/CdoMessage.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <vector>
#include <unistd.h>

namespace {

std::atomic<quint64> g_messageFileNumber{0};

// How long the user-interface thread waits for a message before it pumps again.
constexpr std::chrono::milliseconds kDecodeWait(20);
// A save writes a message file in pieces of this size.
constexpr quint64 kWritePiece = 256 * 1024;

// The message file of a save: the chain's text, byte for byte.
bool WriteMessageFile(const QString& path, CChainText& text)
{
    CPrivateFileWriter out;
    bool ok = out.Open(path);
    std::vector<char> piece(std::size_t(std::min<quint64>(text.Length(), kWritePiece)));
    for (quint64 at = 0; ok && at < text.Length();) {
        const qint64 got = text.Read(at, piece.data(), piece.size());
        ok = got > 0 && out.Write(piece.data(), std::size_t(got));
        at += quint64(std::max<qint64>(got, 0));
    }
    ok = out.Close() && ok;
    if (!ok)
        QFile::remove(path); // never leave a partial message under the name
    return ok;
}

// Decodes one chain on a worker thread, reading its text from the file as it goes.
void DecodeChain(const CDbxFile& file, DecodedChain& chain)
{
    // Each worker keeps its read window from one message to the next.
    thread_local std::vector<unsigned char> window;
    CChainText text(file, window);
    const bool followed = text.Follow(chain.first, chain.blocks, chain.nulToUnderscore);
    if (followed) {
        if (!chain.messageFile.isEmpty())
            chain.written = WriteMessageFile(chain.messageFile, text);
        ReadListFields(text.Source(), chain.wantAttachments, chain.fields);
    }
    chain.readErrors += text.ReadErrors();
    chain.readOk = followed && text.ReadErrors() == 0;
}

} // namespace

void CDbxReader::HandOutMessage(CMailGrid* grid, CDbxStatusWindow* status, bool save, quint32 first, bool deleted)
{
    if (first == 0)
        return;
    ChainMeasure measure;
    try {
        measure = MeasureChain(first, true);
    } catch (...) {
        return;
    }
    if (measure.total == 0)
        return;
    if (!m_pDecoder) {
        const CDbxFile* file = &m_file;
        m_pDecoder = std::make_unique<CDecodeQueue>(CDecodeQueue::DefaultThreads(),
                                                    [file](DecodedChain& chain) { DecodeChain(*file, chain); });
    }
    DecodedChain chain;
    chain.first = first;
    chain.blocks = measure.blocks;
    chain.bytes = std::min<quint64>(measure.total, measure.blocks * kDbxBlockDataMax);
    chain.nulToUnderscore = measure.nulToUnderscore;
    chain.deleted = deleted;
    if (save) {
        // Written by the worker under a name of its own; it becomes the message file in turn.
        chain.messageFile = m_strTempDir + QStringLiteral("part%1-%2.eml").arg(::getpid()).arg(++g_messageFileNumber);
    }
    chain.wantAttachments = !save && grid;
    m_pDecoder->Submit(std::move(chain));
    DeliverDecoded(grid, status, save, false);
}

void CDbxReader::DeliverDecoded(CMailGrid* grid, CDbxStatusWindow* status, bool save, bool all)
{
    while (m_pDecoder && !m_bAbort && !m_pDecoder->IsEmpty()) {
        const bool wait = all || m_pDecoder->IsFull();
        std::optional<DecodedChain> chain = m_pDecoder->TakeOldest(wait ? kDecodeWait : std::chrono::milliseconds(0));
        if (!chain) {
            if (!wait)
                return;
            Pump(); // a large message is still being decoded: the window stays live
            continue;
        }
        DeliverChain(grid, status, save, *chain);
    }
}

void CDbxReader::DeliverChain(CMailGrid* grid, CDbxStatusWindow* status, bool save, DecodedChain& chain)
{
    m_file.AddReadErrors(chain.readErrors);
    if (!chain.readOk)
        return;
    QString name = QStringLiteral("dd.eml");
    if (!chain.messageFile.isEmpty()) {
        // The save callback takes the message from its file, under the usual name.
        QString target;
        const bool ok = chain.written && ClaimTempName(m_strTempDir, name, target)
                     && ::rename(QFile::encodeName(chain.messageFile).constData(), QFile::encodeName(target).constData()) == 0;
        if (!ok) {
            QFile::remove(chain.messageFile);
            return;
        }
    }
    OutputFields(grid, status, save, chain.fields, chain.first, m_strTempDir + name, chain.deleted);
}
