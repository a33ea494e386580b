#pragma once
// The data of a measured chain, block by block, as the engine writes a message file: shared by
// the writing on the user-interface thread and the reading on the decoding threads.
#include "engine/dbx/DbxTypes.h"

#include <algorithm>

enum class ChainRead
{
    Complete,
    ReadFailed, // the chain ends at a read error: what came before it was passed on
    SinkFailed,
};

// `read(offset, buffer, length)` reads like CDbxFile::ReadAt; `sink(data, length)` takes each
// block's bytes and returns false to stop. Follows exactly `blocks` blocks (what the measuring
// pass counted, so a looping chain ends here too).
template <typename Read, typename Sink>
ChainRead ForEachChainBlock(Read&& read, quint64 fileLength, quint32 first, quint64 blocks, bool nulToUnderscore,
                       Sink&& sink)
{
    unsigned char data[kDbxBlockDataMax];
    quint32 cur = first;
    for (quint64 done = 0; cur != 0 && done < blocks; ++done) {
        unsigned char head[kDbxBlockHeaderSize];
        if (quint64(cur) + kDbxBlockHeaderSize > fileLength)
            break;
        const qint64 got = read(cur, head, sizeof(head));
        if (got < 0)
            return ChainRead::ReadFailed;
        if (std::size_t(got) < sizeof(head))
            break;
        const std::size_t count = std::min<quint32>(ReadLE32(head + 8), kDbxBlockDataMax);
        const qint64 dataGot = count ? read(quint64(cur) + kDbxBlockHeaderSize, data, count) : 0;
        if (dataGot < 0)
            return ChainRead::ReadFailed;
        if (nulToUnderscore)
            std::replace(data, data + dataGot, '\0', '_');
        if (!sink(data, std::size_t(dataGot)))
            return ChainRead::SinkFailed;
        cur = ReadLE32(head + 12);
    }
    return ChainRead::Complete;
}
