/*
 * Encodes .dbx structures as little-endian bytes. Each encoder lays out one header and fills any
 * unset self, count or length from the offset and contents it is given, so overrides can make a
 * structure contradict itself. The chain writers rewrite blocks in place in a caller's buffer
 * addressed relative to `base`. PlanIndexTree lays a balanced tree over the values with a
 * recursive planner that takes node offsets from the caller's allocator, so the same code serves
 * the in-memory image and the streamed file.
 */
#include "DbxLayout.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace dbxtest {

// Least significant byte first, whatever the host byte order.
void PutLE32(char* at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xFF);
}

void PutLE16(char* at, quint16 value)
{
    at[0] = char(value & 0xFF);
    at[1] = char(value >> 8);
}

quint32 GetLE32(const char* at)
{
    // Read as unsigned so bytes of 0x80 and above do not sign-extend into the upper bits.
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

QByteArray EncodeTreeNode(const TreeNode& node, quint32 offset)
{
    QByteArray out(kNodeSize, '\0');
    char* p = out.data();
    PutLE32(p + 0x00, node.self.value_or(offset));
    PutLE32(p + 0x04, node.field04);
    PutLE32(p + 0x08, node.leftChild);
    PutLE32(p + 0x0C, node.parent);
    p[0x10] = char(node.field10);
    // The count is kept apart from the entries so a node can claim more or fewer than it stores;
    // the default saturates at 255.
    p[0x11] = char(node.entryCount.value_or(quint8(std::min<std::size_t>(node.entries.size(), 255))));
    PutLE16(p + 0x12, node.field12);
    PutLE32(p + 0x14, node.leftCount);
    // Only 51 slots fit, since 0x18 + 51 x 12 = 0x27C, the node size; further entries are dropped
    // while the count byte may still include them.
    const std::size_t stored = std::min<std::size_t>(node.entries.size(), kNodeSlots);
    for (std::size_t i = 0; i < stored; ++i) {
        char* e = p + 0x18 + 12 * i;
        PutLE32(e + 0, node.entries[i].value);
        PutLE32(e + 4, node.entries[i].child);
        PutLE32(e + 8, node.entries[i].subCount);
    }
    return out;
}

IndexRecord RecordWithFirstBlock(quint32 firstBlock, quint32 serial)
{
    IndexRecord record;
    const QByteArray messageId = "<" + QByteArray::number(serial) + "@mail.example>";
    // Field 0 holds the serial directly in the 24 bits above the flag byte; fields 2, 4 and 7
    // point into the data area at positions 0, 8 and 12.
    record.entries = {DirectField(0, serial & 0xFFFFFF), IndirectField(2, 0), IndirectField(4, 8),
                      IndirectField(7, 12)};
    record.data = QByteArray(12, '\0');
    PutLE32(record.data.data() + 0, 0xD53E8000u + serial); // a received time, low half
    PutLE32(record.data.data() + 4, 0x01C4C6A1u);          // and high half
    // Position 8 matches IndirectField(4, 8), so a reader following field 4 finds the first block
    // offset.
    PutLE32(record.data.data() + 8, firstBlock);
    // Field 7 at position 12 is the message id, terminated with a NUL.
    record.data.append(messageId);
    record.data.append('\0');
    return record;
}

QByteArray EncodeIndexRecord(const IndexRecord& record, quint32 offset)
{
    // The default body length counts entries and data but not the 12-byte header: 4 entries and 29
    // data bytes give 45.
    const quint32 body = quint32(4 * record.entries.size() + record.data.size());
    QByteArray out(int(12 + 4 * record.entries.size()), '\0');
    char* p = out.data();
    PutLE32(p + 0x00, record.self.value_or(offset));
    PutLE32(p + 0x04, record.bodyLength.value_or(body));
    PutLE16(p + 0x08, record.field08);
    p[0x0A] = char(record.entryCount.value_or(quint8(std::min<std::size_t>(record.entries.size(), 255))));
    p[0x0B] = char(record.field0B);
    // Every entry is written, even past 255, so the count byte and the written entries can
    // disagree.
    for (std::size_t i = 0; i < record.entries.size(); ++i)
        PutLE32(p + 12 + 4 * i, record.entries[i]);
    out.append(record.data);
    return out;
}

QByteArray EncodeDataBlock(const DataBlock& block, quint32 offset)
{
    // The data area is padded up to padTo but never cut, so data longer than padTo is written in
    // full.
    const qsizetype dataLength = std::max<qsizetype>(block.data.size(), block.padTo);
    QByteArray out(int(kBlockHeaderSize + dataLength), '\0');
    char* p = out.data();
    PutLE32(p + 0x00, block.self.value_or(offset));
    PutLE32(p + 0x04, block.size);
    // The default used length is the real data length, not the padded one.
    PutLE32(p + 0x08, block.used.value_or(quint32(block.data.size())));
    PutLE32(p + 0x0C, block.next);
    if (!block.data.isEmpty())
        std::memcpy(p + kBlockHeaderSize, block.data.constData(), std::size_t(block.data.size()));
    return out;
}

quint32 BlocksFor(qsizetype size)
{
    // Ceiling division: 512 bytes take 1 block, 513 take 2.
    return size <= 0 ? 1 : quint32((size + kBlockData - 1) / kBlockData);
}

std::vector<quint32> ShuffledBlocks(quint32 base, quint32 count, unsigned seed)
{
    std::vector<quint32> offsets(count);
    for (quint32 i = 0; i < count; ++i)
        offsets[i] = base + i * kBlockSpan;
    // The seeded engine makes the order repeat for a seed, though std::shuffle's algorithm is left
    // to the standard library, so orders may differ between libraries.
    std::shuffle(offsets.begin(), offsets.end(), std::mt19937(seed));
    return offsets;
}

void WriteChain(char* image, quint32 base, const std::vector<quint32>& offsets, const QByteArray& text)
{
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Offsets are absolute; each must be at least base and leave kBlockSpan bytes inside the
        // buffer.
        char* p = image + (offsets[i] - base);
        const qsizetype from = qsizetype(i) * kBlockData;
        // Example: 1200 bytes over 3 blocks give used counts 512, 512 and 176; a block past the
        // text gets 0.
        const qsizetype count = std::clamp<qsizetype>(text.size() - from, 0, kBlockData);
        PutLE32(p + 0x00, offsets[i]);
        PutLE32(p + 0x04, kBlockData);
        PutLE32(p + 0x08, quint32(count));
        // The last block links to 0, which ends the chain.
        PutLE32(p + 0x0C, i + 1 < offsets.size() ? offsets[i + 1] : 0);
        if (count > 0)
            std::memcpy(p + kBlockHeaderSize, text.constData() + from, std::size_t(count));
        // The rest of the data area is zeroed so bytes already in the buffer do not remain after
        // the text.
        std::memset(p + kBlockHeaderSize + count, 0, std::size_t(kBlockData - count));
    }
}

void MarkChainDeleted(char* image, quint32 base, const std::vector<quint32>& offsets)
{
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        char* p = image + (offsets[i] - base);
        PutLE32(p + 0x00, offsets[i]);
        PutLE32(p + 0x04, kDeletedBlockSize);
        PutLE32(p + 0x08, kDeletedUsedBytes);
        PutLE32(p + 0x0C, i + 1 < offsets.size() ? offsets[i + 1] : 0);
        // The first data word links back to the previous block, so the freed chain can be walked
        // both ways.
        PutLE32(p + kBlockHeaderSize, i > 0 ? offsets[i - 1] : 0);
    }
}

void BreakChainTail(char* image, quint32 base, const std::vector<quint32>& offsets, quint64 seed)
{
    if (offsets.empty())
        return;
    const quint32 last = offsets.back();
    char* p = image + (last - base);
    // The seed and the block offset are mixed, so different blocks or seeds give different bytes
    // and the same pair always gives the same bytes.
    quint64 x = seed ^ (quint64(last) * 0x9E3779B97F4A7C15ull);
    for (int i = 0; i < 4; ++i) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 29;
        // Each round stirs x further and writes 32 of its bits over one of the four header words.
        PutLE32(p + 4 * i, quint32(x >> 16));
    }
    // If the mixing happens to reproduce the block's own offset in the self word, it is inverted,
    // so the header never looks like this block's.
    if (GetLE32(p) == last)
        PutLE32(p, ~last);
}

namespace {

// Values a full subtree of the given height holds: (maxEntries + 1)^height - 1, saturated.
quint64 Capacity(int height, int maxEntries)
{
    quint64 cap = 1;
    // Multiplying stops near 2^40 so large heights cannot overflow; e.g. 51 entries at height 2
    // give 52^2 - 1 = 2703.
    for (int i = 0; i < height && cap < (quint64(1) << 40); ++i)
        cap *= quint64(maxEntries) + 1;
    return cap - 1;
}

struct TreePlanner
{
    const std::vector<quint32>& values;
    int maxEntries;
    // Held by reference, so the planner must not outlive the PlanIndexTree call that creates it.
    const std::function<quint32()>& allocate;
    std::vector<PlacedNode> nodes;

    // Plans the subtree over values[lo, lo + count); returns its node's offset.
    quint32 Plan(std::size_t lo, std::size_t count, quint32 parent)
    {
        // The slot and offset are taken before recursing, so parents are allocated before children
        // and the root is element 0.
        const std::size_t slot = nodes.size();
        nodes.push_back({allocate(), {}});
        const quint32 offset = nodes[slot].offset;
        TreeNode node;
        node.parent = parent;

        int height = 1;
        // Smallest height whose full subtree holds count values: with 51 entries up to 51 values
        // fit one leaf, up to 2703 fit height 2.
        while (Capacity(height, maxEntries) < count)
            ++height;
        if (height == 1) {
            for (std::size_t i = 0; i < count; ++i)
                node.entries.push_back({values[lo + i], 0, 0});
            nodes[slot].node = std::move(node);
            return offset;
        }
        const quint64 childCap = Capacity(height - 1, maxEntries);
        // Children each hold at most childCap values with one separator value between neighbours.
        // Example: maxEntries 2, count 10 gives height 3, childCap 8, children (10 + 1 + 8) / 9 =
        // 2, inChildren 9.
        const std::size_t children = std::size_t((count + 1 + childCap) / (childCap + 1));
        const std::size_t inChildren = count - (children - 1);
        std::size_t pos = lo;
        for (std::size_t c = 0; c < children; ++c) {
            // Shares differ by at most one, keeping siblings balanced; the example splits 9 as 5
            // and 4.
            const std::size_t share = inChildren / children + (c < inChildren % children ? 1 : 0);
            // A zero share leaves that child link at 0.
            const quint32 child = share > 0 ? Plan(pos, share, offset) : 0;
            pos += share;
            if (c == 0) {
                node.leftChild = child;
                node.leftCount = quint32(share);
            } else {
                // Child c hangs off the separator pushed after child c - 1, its value count in
                // subCount; the leftmost child uses leftChild and leftCount.
                node.entries.back().child = child;
                node.entries.back().subCount = quint32(share);
            }
            if (c + 1 < children)
                node.entries.push_back({values[pos++], 0, 0});
        }
        nodes[slot].node = std::move(node);
        return offset;
    }
};

} // namespace

std::vector<PlacedNode> PlanIndexTree(const std::vector<quint32>& values, int maxEntries,
                                      const std::function<quint32()>& allocate)
{
    // Clamping to 1..51 keeps every node within its slots and guarantees the height loop ends.
    TreePlanner planner {values, std::clamp(maxEntries, 1, kNodeSlots), allocate, {}};
    planner.Plan(0, values.size(), 0);
    return std::move(planner.nodes);
}

} // namespace dbxtest
