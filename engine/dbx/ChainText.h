#pragma once
// The text of a measured chain as it lies in the .dbx file, for the decoding threads: the chain
// is followed once, then any stretch of the text is read by position, straight from the file.
// Nothing in proportion to the message's text is held: a 100 MB message costs a window and its
// layout (a few runs, or an entry a block when its blocks lie apart).
#include "engine/dbx/ChainLayout.h"
#include "engine/dbx/DbxFile.h"
#include "engine/dbx/ScatteredText.h"
#include "engine/mime/CdoMessage.h"

#include <QtGlobal>

#include <memory>
#include <vector>

// Reads the file through one buffer that serves neighbouring reads from memory. After a jump it
// reads little (a chain whose blocks lie apart costs about a block per read) and it doubles while
// the reads move on forwards, so a chain of adjacent blocks is read in large pieces.
class CReadWindow
{
public:
    // `buffer` is the caller's and is kept between windows (a decoding thread keeps one).
    CReadWindow(const CDbxFile& file, std::vector<unsigned char>& buffer);

    // The bytes [offset, offset + length) as far as the file holds them: points `data` at them
    // and returns how many there are (fewer at the end of the file), or -1 on a read error.
    // `ahead` (at least `length`) says how far from `offset` the caller reads on: a window read
    // after a jump goes no further.
    qint64 View(quint64 offset, std::size_t length, const unsigned char*& data, std::size_t ahead = kAll);
    // As View, but a read error is left for the caller to count.
    qint64 Fetch(quint64 offset, std::size_t length, const unsigned char*& data, std::size_t ahead = kAll);
    static constexpr std::size_t kAll = ~std::size_t(0);
    // Reads that failed (those the window could go around are not counted).
    quint64 ReadErrors() const { return m_readErrors; }
    const CDbxFile& File() const { return m_file; }

private:
    const CDbxFile& m_file;
    std::vector<unsigned char>& m_buffer;
    quint64 m_start = 0;
    std::size_t m_fill = 0;
    std::size_t m_size;
    quint64 m_readErrors = 0;
};

class CChainText
{
public:
    CChainText(const CDbxFile& file, std::vector<unsigned char>& window);
    // Where a text whose blocks lie apart may be put in order while it is followed (see
    // CScatteredText); without one, such a text is read a block at a time.
    void SetScratchFolder(const QString& folder) { m_scratchFolder = folder; }

    // Follows `blocks` blocks from `first` exactly as the message file is written: at most 512
    // data bytes a block, those within the file. Every byte is read once here, so that a chain
    // the disk will not give ends where the writing would end: false on a read error (one is
    // counted), and the text then holds the blocks before the first one that could not be read.
    bool Follow(quint32 first, quint64 blocks, bool nulToUnderscore);
    // The same for a chain whose blocks the measuring pass already listed: only their data is read.
    bool Follow(CChainLayout layout, bool nulToUnderscore);

    quint64 Length() const { return m_layout.Length(); }
    quint64 ReadErrors() const { return m_window.ReadErrors() + m_followErrors + m_lateErrors; }
    // Copies up to `length` bytes of the text from `offset`; at least one below Length(), or -1
    // when the disk fails now.
    qint64 Read(quint64 offset, char* to, std::size_t length);
    // Writes the text to a new private file, byte for byte. A read error (counted here) keeps what
    // was read before it; a write error leaves no partial message under the name.
    bool WriteTo(const QString& path);
    // The text as a source for the parser; valid while this object lives.
    const CdoTextSource& Source() const { return m_source; }

private:
    // Lists the blocks from their headers; false when a header could not be read.
    bool CollectBlocks(quint32 first, quint64 blocks);
    // Reads the data of every block, in file order so that a chain whose blocks lie apart is read
    // in large pieces too, and ends the text before the first block (in chain order) that fails.
    bool ReadData(bool headersRead);
    bool WriteOnce(const QString& path);
    // Copies from the text put in order, for a chain whose blocks lie apart; 0 where there is none.
    std::size_t ReadSorted(quint64 offset, char* to, std::size_t length);

    CReadWindow m_window;
    CChainLayout m_layout;
    bool m_nulToUnderscore = false;
    quint64 m_followErrors = 0;
    quint64 m_lateErrors = 0;
    CdoTextSource m_source;
    QString m_scratchFolder;
    // The text in order, for a chain whose blocks lie apart; dropped when a read fails.
    std::unique_ptr<CScatteredText> m_sorted;
};
