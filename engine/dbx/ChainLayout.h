#pragma once
// Where a chain's text lies in the .dbx file: its blocks in chain order, each giving at most 512
// data bytes. Neighbouring blocks (each but the last with 512 bytes) are kept as one run, a stretch
// of the file with a block header every 528 bytes: a chain written in one piece costs one entry,
// a scattered one an entry a block.
#include "engine/dbx/HugePageAllocator.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

class CChainLayout
{
public:
    struct Run
    {
        quint64 textStart = 0;
        quint32 fileOffset = 0; // first block's header
        quint32 blocks = 0;
        quint32 lastCount = 0; // data bytes of the last block

        quint64 DataOffset(quint32 block) const;
        quint32 DataCount(quint32 block) const;
    };

    // A scattered chain of a large message has hundreds of thousands of runs.
    using RunList = std::vector<Run, HugePageAllocator<Run>>;

    // The chain's next block: `count` data bytes behind the header at `offset`. A block without
    // data adds nothing to the text.
    void Add(quint32 offset, quint32 count);
    // Ends the text inside block `block` of run `run`, keeping `count` of its bytes.
    void Cut(std::size_t run, quint32 block, quint32 count);
    void Clear();

    quint64 Length() const { return m_length; }
    const RunList& Runs() const { return m_runs; }

private:
    RunList m_runs;
    quint64 m_length = 0;
};
