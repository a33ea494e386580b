#pragma once
// Block headers kept from whole stretches ("slabs") of the .dbx file, for following chains whose
// blocks lie apart. Such a chain needs one small read a block, each slowed by a cache miss; once
// it has jumped into the same 256 KiB a few times, that stretch is read whole instead and every
// block header in it (16 bytes whose first 4 hold their own offset) is kept, so that the chain's
// other jumps there cost no read. A chain whose blocks are far apart never pays for a slab.
// Headers are what the file held when the slab was read; a slab that cannot be read is left to
// the usual reads, which count their errors.
#include "engine/dbx/DbxFile.h"

#include <QtGlobal>

#include <array>
#include <unordered_map>
#include <vector>

class CHeaderSlabs
{
public:
    void Clear();
    // The header at `offset` for a jump of a chain to it: from a slab read before, or from a slab
    // read now when jumps keep landing there. False: read it from the file as usual.
    bool Find(const CDbxFile& file, quint64 offset, unsigned char* head);

private:
    struct Header
    {
        quint32 offset;
        std::array<unsigned char, 12> rest;
    };
    struct Slab
    {
        int jumps = 0;
        bool read = false;
        std::size_t begin = 0; // its headers in m_headers, by offset
        std::size_t end = 0;
    };
    Slab& Load(const CDbxFile& file, quint64 index);

    quint64 m_openSerial = 0; // of the file the slabs were read from
    std::unordered_map<quint64, Slab> m_slabs;
    // The headers of every slab read, one after the other: the slabs of a large file come and go
    // by the thousand, and one store reused for all of them spares the allocator that churn.
    std::vector<Header> m_headers;
    std::vector<unsigned char> m_buffer;
};
