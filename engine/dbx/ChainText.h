#pragma once
// The text of a measured chain as it lies in the .dbx file, for the decoding threads: the chain
// is followed once, then any stretch of the text is read by position, straight from the file.
// Nothing in proportion to the message is held: a 100 MB message costs a few runs and a window.
#include "engine/dbx/DbxFile.h"
#include "engine/mime/CdoMessage.h"

#include <QtGlobal>

#include <vector>

// Reads the file through one buffer that serves neighbouring reads from memory. It starts small
// (a chain whose blocks lie apart costs little per block) and doubles while the reads move on
// forwards, so a chain of adjacent blocks is read in large pieces.
class CReadWindow
{
public:
    // `buffer` is the caller's and is kept between windows (a decoding thread keeps one).
    CReadWindow(const CDbxFile& file, std::vector<unsigned char>& buffer);

    // The bytes [offset, offset + length) as far as the file holds them: points `data` at them
    // and returns how many there are (fewer at the end of the file), or -1 on a read error.
    qint64 View(quint64 offset, std::size_t length, const unsigned char*& data);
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

    // Follows `blocks` blocks from `first` exactly as the message file is written: at most 512
    // data bytes a block, those within the file. Every byte is read once here, so that a chain
    // the disk will not give ends where the writing would end: false on a read error, and the
    // text then holds the blocks before it.
    bool Follow(quint32 first, quint64 blocks, bool nulToUnderscore);

    quint64 Length() const { return m_length; }
    quint64 ReadErrors() const { return m_window.ReadErrors() + m_lateErrors; }
    // Copies up to `length` bytes of the text from `offset`; at least one below Length(), or -1
    // when the disk fails now.
    qint64 Read(quint64 offset, char* to, std::size_t length);
    // Writes the text to a new private file, byte for byte. A read error (counted here) keeps what
    // was read before it; a write error leaves no partial message under the name.
    bool WriteTo(const QString& path);
    // The text as a source for the parser; valid while this object lives.
    const CdoTextSource& Source() const { return m_source; }

private:
    // Adjacent blocks of the chain, each but the last with 512 data bytes: their text is one
    // stretch of the file with a block header every 528 bytes.
    struct Run
    {
        quint64 textStart = 0;
        quint32 fileOffset = 0; // first block
        quint32 blocks = 0;
        quint32 lastCount = 0; // data bytes of the last block
    };
    bool FollowBlocks(quint32 first, quint64 blocks);
    void AddBlock(quint32 offset, quint32 count);

    CReadWindow m_window;
    std::vector<Run> m_runs;
    quint64 m_length = 0;
    bool m_nulToUnderscore = false;
    quint64 m_lateErrors = 0;
    CdoTextSource m_source;
};
