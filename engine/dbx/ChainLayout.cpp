/*
 * Keeps a chain's blocks as runs of adjacent full blocks: Add extends or starts a run as each
 * header arrives, Cut trims the tail, and the Run helpers turn a block index into its file offset
 * and data size.
 */
#include "engine/dbx/ChainLayout.h"

#include "engine/dbx/DbxTypes.h"

namespace {
constexpr quint64 kBlockSpan = kDbxBlockHeaderSize + kDbxBlockDataMax;
}

quint64 CChainLayout::Run::DataOffset(quint32 block) const
{
    return fileOffset + block * kBlockSpan + kDbxBlockHeaderSize;
}

quint32 CChainLayout::Run::DataCount(quint32 block) const
{
    return block + 1 == blocks ? lastCount : quint32(kDbxBlockDataMax);
}

void CChainLayout::Add(quint32 offset, quint32 count)
{
    if (count == 0)
        return;
    if (!m_runs.empty()) {
        Run& run = m_runs.back();
        // Joins only when the run's last block is full and this header lies one span past it: a
        // run at 1000 with 2 blocks takes a header at 1000 + 2*528 = 2056.
        if (run.lastCount == kDbxBlockDataMax && quint64(offset) == run.fileOffset + run.blocks * kBlockSpan) {
            ++run.blocks;
            run.lastCount = count;
            m_length += count;
            return;
        }
    }
    m_runs.push_back({m_length, offset, 1, count});
    m_length += count;
}

void CChainLayout::Cut(std::size_t run, quint32 block, quint32 count)
{
    if (run >= m_runs.size())
        return;
    Run& r = m_runs[run];
    if (count > 0) {
        r.blocks = block + 1;
        r.lastCount = count;
    } else {
        r.blocks = block;
        if (block > 0)
            r.lastCount = quint32(kDbxBlockDataMax);
    }
    // With count 0 at block 0 the run keeps no block and is dropped as well.
    m_runs.resize(r.blocks > 0 ? run + 1 : run);
    // Recomputed from the new last run, since the runs after it and their bytes are gone.
    m_length = m_runs.empty() ? 0 : m_runs.back().textStart + (m_runs.back().blocks - 1) * quint64(kDbxBlockDataMax)
                                         + m_runs.back().lastCount;
}

void CChainLayout::Clear()
{
    m_runs.clear();
    m_length = 0;
}
