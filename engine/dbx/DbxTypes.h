#pragma once
// Types shared by the engine's passes over a .dbx file.
#include <QtEndian>
#include <QtGlobal>

#include <cstddef>

enum SaveRange : qint32 {
    SAVERANGE_SELECTED = 0,
    SAVERANGE_ALL = 1,
    SAVERANGE_DELETED_ONLY = 2,
    SAVERANGE_EXISTING_ONLY = 3
};

// The two callbacks: the pump keeps the user interface alive, the save callback receives
// every message of a save (deleted: 0 indexed, 1 lost).
using DbxPumpCallback = void (*)(void* user);
using DbxSaveCallback = void (*)(void* user, int deleted);

// A data block already accounted for in the current file. Block offsets are 32-bit; a file's
// chains hold millions of blocks, so nothing more is kept.
struct BlockRef
{
    quint32 low = 0;
    quint64 Offset() const { return low; }
};

// File format sizes.
constexpr std::size_t kDbxHeaderSize = 0x24BC;
constexpr std::size_t kDbxTreeNodeSize = 0x27C;
constexpr std::size_t kDbxTreeNodeMaxEntries = 51;
constexpr std::size_t kDbxRecordHeaderSize = 12;
constexpr std::size_t kDbxBlockHeaderSize = 16;
constexpr std::size_t kDbxBlockDataMax = 512;
// A read this close behind a read window still goes on forwards: reading the few bytes in between
// costs less than another read (the headers of neighbouring blocks are 528 bytes apart).
constexpr std::size_t kDbxReadOnwardsGap = 4 * 1024;
constexpr quint32 kDbxHeaderIndexCount = 0xC4;
constexpr quint32 kDbxHeaderIndexRoot = 0xE4;

// A little-endian 32-bit value at any address (one unaligned load on common hardware).
inline quint32 ReadLE32(const unsigned char* p)
{
    return qFromLittleEndian<quint32>(p);
}
