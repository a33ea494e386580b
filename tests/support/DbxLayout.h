#pragma once
// Encoders for the structures of a .dbx file, shared by the in-memory image builder and the
// streaming generator. Every field can be given any value: tests need hostile files too, so
// the defaults are the consistent values and the overrides are plain numbers.
#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace dbxtest {

constexpr quint32 kHeaderSize = 0x24BC;
constexpr quint32 kNodeSize = 0x27C;
constexpr int kNodeSlots = 51;
constexpr quint32 kBlockHeaderSize = 16;
constexpr quint32 kBlockData = 512;
constexpr quint32 kBlockSpan = kBlockHeaderSize + kBlockData;

// The values a block header takes when the mail program frees a block.
constexpr quint32 kDeletedBlockSize = 0x1FC;
constexpr quint32 kDeletedUsedBytes = 0x210;

void PutLE32(char* at, quint32 value);
void PutLE16(char* at, quint16 value);
quint32 GetLE32(const char* at);

struct TreeEntry
{
    quint32 value = 0;    // index record offset; 0 = no value
    quint32 child = 0;    // node after this entry; 0 = none
    quint32 subCount = 0; // values in that child's subtree
};

struct TreeNode
{
    std::optional<quint32> self; // default: the offset the node is written at
    quint32 field04 = 0;
    quint32 leftChild = 0;
    quint32 parent = 0;
    quint8 field10 = 0;
    std::optional<quint8> entryCount; // default: entries.size()
    quint16 field12 = 0;
    quint32 leftCount = 0;
    std::vector<TreeEntry> entries; // only the first 51 fit in a node
};

// Always kNodeSize bytes.
QByteArray EncodeTreeNode(const TreeNode& node, quint32 offset);

// A field entry: id in bits 0-6, direct flag in bit 7, value or data-area position above.
constexpr quint32 DirectField(quint8 id, quint32 value) { return (value << 8) | 0x80u | (id & 0x7Fu); }
constexpr quint32 IndirectField(quint8 id, quint32 position) { return (position << 8) | (id & 0x7Fu); }

struct IndexRecord
{
    std::optional<quint32> self;       // default: the offset the record is written at
    std::optional<quint32> bodyLength; // default: 4 x entries + data
    quint16 field08 = 0;
    std::optional<quint8> entryCount;  // default: entries.size()
    quint8 field0B = 0;
    std::vector<quint32> entries;      // raw field entries
    QByteArray data;                   // the data area after the entries
};

// A record shaped like the mail program's: a few fields around field 4, which is held
// indirectly as a 4-byte value.
IndexRecord RecordWithFirstBlock(quint32 firstBlock, quint32 serial = 0);

// Header, entries and data as given; the body length field does not limit what is written.
QByteArray EncodeIndexRecord(const IndexRecord& record, quint32 offset);

struct DataBlock
{
    std::optional<quint32> self; // default: the offset the block is written at
    quint32 size = kBlockData;
    std::optional<quint32> used; // default: data.size()
    quint32 next = 0;
    QByteArray data;
    quint32 padTo = kBlockData; // data area written with zeros up to this length
};

QByteArray EncodeDataBlock(const DataBlock& block, quint32 offset);

// Number of 512-byte blocks a message of `size` bytes takes; an empty message takes one.
quint32 BlocksFor(qsizetype size);
// Offsets of `count` blocks, kBlockSpan apart from `base`, in an order shuffled by `seed`.
std::vector<quint32> ShuffledBlocks(quint32 base, quint32 count, unsigned seed);

// Writes a message as a chain into `image` (blocks at the given offsets, in chain order, relative
// to `base`, each block kBlockSpan bytes). Block i holds bytes [512 i, 512 i + 512) of the text.
void WriteChain(char* image, quint32 base, const std::vector<quint32>& offsets, const QByteArray& text);
// Rewrites a written chain the way the mail program frees it: headers (self, 0x1FC, 0x210, next)
// and the first data word of every block set to the offset of the block before it (0 for the first).
void MarkChainDeleted(char* image, quint32 base, const std::vector<quint32>& offsets);
// Overwrites the header of the chain's last block with bytes that are no block header (its first
// word never equals its offset), so the chain cannot be rebuilt from its end.
void BreakChainTail(char* image, quint32 base, const std::vector<quint32>& offsets, quint64 seed);

// A balanced index tree over `values` (in-order walk = the order given), nodes of at most
// `maxEntries` entries. `allocate` is called once per node, parents before children, and returns
// the node's offset. Returns the nodes with their offsets; the root comes first.
struct PlacedNode
{
    quint32 offset = 0;
    TreeNode node;
};
std::vector<PlacedNode> PlanIndexTree(const std::vector<quint32>& values, int maxEntries,
                                      const std::function<quint32()>& allocate);

} // namespace dbxtest
