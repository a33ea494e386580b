#pragma once
// Block headers kept from whole stretches ("slabs") of the .dbx file, for following chains whose
// blocks lie apart. Such a chain needs one small read a block, each slowed by a cache miss; once
// it has jumped into the same 256 KiB a few times, that stretch is read whole instead and every
// block header in it (16 bytes whose first 4 hold their own offset) is kept, so that the chain's
// other jumps there cost no read. A chain whose blocks are far apart never pays for a slab.
// The slabs of the chain being followed stay, up to a bound that holds the headers of as much of
// the file as an ordinary file keeps in its headers (a 16-byte header a 528-byte block): a chain
// shuffled over all of its stretch is then read once, whatever the order. Slabs of earlier chains
// are kept within 4 MiB, the least recently used going first, never all of them at once.
// Headers are what the file held when the slab was read; a slab that cannot be read is left to
// the usual reads, which count their errors.
#include "engine/dbx/DbxFile.h"

#include <QtGlobal>

#include <array>
#include <vector>

class CHeaderSlabs
{
public:
    void Clear();
    // A new chain is followed: the slabs of earlier ones may go to make room for its own.
    void StartChain();
    // The header at `offset` for a jump of a chain to it: from a slab read before, or from a slab
    // read now when jumps keep landing there. False: read it from the file as usual.
    bool Find(const CDbxFile& file, quint64 offset, unsigned char* head);
    // Asks the processor for what a Find of `offset` reads first, while other work goes on.
    void Prefetch(quint64 offset) const;

    // Tests and benchmarks: slabs read from the file since the last Clear, and the bytes of
    // headers held now.
    quint64 SlabReads() const { return m_slabReads; }
    std::size_t HeldBytes() const { return m_heldBytes; }
    // The bound on HeldBytes for `file` while one chain is followed: room for the headers of the
    // whole file at one a block, at least 4 MiB and at most 64 MiB.
    static std::size_t BoundFor(const CDbxFile& file);
    // What the slabs of earlier chains may keep.
    static constexpr std::size_t kEarlierChains = std::size_t(4) << 20;

private:
    struct Header
    {
        quint32 offset;
        std::array<unsigned char, 12> rest;
    };
    struct Slab
    {
        quint64 lastUse = 0; // 0: not read
        int jumps = 0;
        // By offset, and where each 2 KiB of the slab starts among them (one more for the end),
        // so that a look-up reads a line or two, not a search through all of them.
        std::vector<Header> headers;
        std::vector<quint32> starts;
    };
    void Load(const CDbxFile& file, quint64 index, Slab& slab);
    // Drops slabs used least recently so that `bytes` more fit, an eighth of the room at a time:
    // those of earlier chains beyond kEarlierChains, then, past the bound, the current chain's own.
    void MakeRoom(std::size_t bytes);
    void DropOldest(std::size_t bytes, std::size_t bound, quint64 usedBefore);
    static std::size_t BytesOf(const Slab& slab);

    quint64 m_openSerial = 0; // of the file the slabs were read from
    std::size_t m_bound = 0;
    std::vector<Slab> m_slabs; // by index in the file
    std::vector<quint32> m_read; // indexes of the slabs read and kept
    quint64 m_clock = 0;
    quint64 m_chainStart = 0; // the clock when the current chain began
    std::size_t m_heldBytes = 0;
    quint64 m_slabReads = 0;
    std::vector<unsigned char> m_buffer;
};
