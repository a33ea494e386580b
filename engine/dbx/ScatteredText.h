#pragma once
// The text of a chain whose blocks lie apart, put back in order through a scratch file. Read from
// start to end a block at a time, such a text costs a small read a block, and the parser reads a
// text more than once; read in file order (as the chain is checked anyway) each block goes to the
// part of the scratch file kept for its stretch of the text, 1 MB, so that a stretch later
// costs one read and is sorted in memory. Nothing is held but a stretch, the blocks' places and a
// small buffer for each stretch while the file is written.
#include "engine/dbx/ChainLayout.h"
#include "engine/dbx/TempFiles.h"

#include <QString>
#include <QtGlobal>

#include <vector>

class CScatteredText
{
public:
    // Text of one stretch: what is read back at a time, and held by each decoding thread that reads
    // such a text.
    static constexpr quint64 kStretchBytes = 1024 * 1024;

    // Whether the text of a chain laid out so is read faster through a scratch file: one of many
    // short runs.
    static bool Suits(const CChainLayout& layout);

    // Makes the scratch file in `folder` for a text of `length` bytes; false when it cannot be made.
    bool Open(const QString& folder, quint64 length);
    // The block whose text starts at `textStart`, as the read in file order meets it.
    void Put(quint64 textStart, const unsigned char* data, quint32 count);
    // After the last Put: false when the scratch file did not take everything.
    bool Finish();

    // Reads back the stretch that holds `offset`, the start of a block that was put. False on an
    // error: the caller reads the blocks from the .dbx file instead.
    bool Load(quint64 offset);
    // The stretch loaded last: text [Start(), End()).
    quint64 Start() const { return m_start; }
    quint64 End() const { return m_end; }
    const char* At(quint64 offset) const { return m_text.data() + (offset - m_start); }

private:
    struct Piece
    {
        quint32 textOffset; // from the stretch's nominal start
        quint32 count;
    };
    struct Stretch
    {
        std::vector<Piece> pieces; // in the order written
        std::vector<unsigned char> buffer;
        quint64 written = 0; // bytes in its part of the file
        quint64 first = ~quint64(0); // text of its blocks: [first, end)
        quint64 end = 0;
    };
    bool Flush(std::size_t index);

    CPrivateFileWriter m_scratch;
    bool m_failed = false;
    std::vector<Stretch> m_stretches;
    std::vector<char> m_text;
    quint64 m_start = 0;
    quint64 m_end = 0;
};
