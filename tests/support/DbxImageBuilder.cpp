/*
 * Builds a .dbx image in a growable byte vector. Raw pokes and appends grow it with zeros through
 * EnsureSize, and the structure methods encode with the shared layout encoders and poke the result
 * at a chosen offset or at the current end. AddMessage writes a block chain with PutMessage, then
 * either appends an index record and remembers its offset in m_indexedRecords, or rewrites the
 * chain as deleted or broken. BuildIndex must run after every indexed message is added, since it
 * appends a tree over m_indexedRecords and sets the header count and root. Bytes and WriteTo
 * export the image as it stands.
 */
#include "DbxImageBuilder.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace dbxtest {

DbxImageBuilder::DbxImageBuilder() : m_image(kHeaderSize, '\0') {}

DbxImageBuilder& DbxImageBuilder::SetIndexCount(quint32 count)
{
    // Header offset 0xC4 holds the index count and SetRoot writes 0xE4; WriteSynthDbx patches the
    // same two offsets in streamed files.
    Poke32(0xC4, count);
    return *this;
}

DbxImageBuilder& DbxImageBuilder::SetRoot(quint32 offset)
{
    Poke32(0xE4, offset);
    return *this;
}

void DbxImageBuilder::EnsureSize(quint64 end)
{
    // Every offset in the format is 32-bit, so an end past 0xFFFFFFFF cannot be addressed; the
    // assert only fires in debug builds. The image never shrinks here; only Resize can cut it.
    Q_ASSERT(end <= 0xFFFFFFFFull);
    if (end > m_image.size())
        m_image.resize(std::size_t(end), '\0');
}

void DbxImageBuilder::Resize(quint32 size)
{
    // Unlike EnsureSize this may truncate, cutting off whatever lies past `size`; growth fills
    // with zeros.
    m_image.resize(size, '\0');
}

void DbxImageBuilder::Poke8(quint32 offset, quint8 value)
{
    EnsureSize(quint64(offset) + 1);
    m_image[offset] = char(value);
}

void DbxImageBuilder::Poke32(quint32 offset, quint32 value)
{
    EnsureSize(quint64(offset) + 4);
    PutLE32(m_image.data() + offset, value);
}

void DbxImageBuilder::PokeBytes(quint32 offset, const QByteArray& bytes)
{
    EnsureSize(quint64(offset) + quint64(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(m_image.data() + offset, bytes.constData(), std::size_t(bytes.size()));
}

quint32 DbxImageBuilder::Peek32(quint32 offset) const
{
    // Bytes past the end read as zero, so Peek32 at Size() - 2 returns the two existing bytes in
    // its low half and zeros above.
    char word[4] = {};
    for (quint32 i = 0; i < 4 && offset + i < m_image.size(); ++i)
        word[i] = m_image[offset + i];
    return GetLE32(word);
}

quint32 DbxImageBuilder::Append(const QByteArray& bytes, quint32 align)
{
    quint64 at = m_image.size();
    // Rounds the end up to a multiple of align: with size 0x24BC and align 16 the bytes land at
    // 0x24C0, and EnsureSize zeroes the four gap bytes.
    if (align > 1)
        at = (at + align - 1) / align * align;
    EnsureSize(at);
    PokeBytes(quint32(at), bytes);
    return quint32(at);
}

quint32 DbxImageBuilder::PutNode(quint32 offset, const TreeNode& node)
{
    // The offset goes to the encoder so a node with no self override records the place it was
    // written.
    PokeBytes(offset, EncodeTreeNode(node, offset));
    return offset;
}

quint32 DbxImageBuilder::AppendNode(const TreeNode& node)
{
    return PutNode(Size(), node);
}

quint32 DbxImageBuilder::AppendIndexTree(const std::vector<quint32>& values, int maxEntries)
{
    quint32 next = Size();
    // The allocator hands out consecutive kNodeSize slots from the current end in the order the
    // planner asks, so the root takes the first slot.
    const auto nodes = PlanIndexTree(values, maxEntries, [&next] {
        const quint32 at = next;
        next += kNodeSize;
        return at;
    });
    for (const PlacedNode& placed : nodes)
        PutNode(placed.offset, placed.node);
    // With no values the planner still makes one empty root node, so front() is valid and the
    // header gets count 0 and that root.
    const quint32 root = nodes.front().offset;
    SetIndexCount(quint32(values.size()));
    SetRoot(root);
    return root;
}

quint32 DbxImageBuilder::PutRecord(quint32 offset, const IndexRecord& record)
{
    PokeBytes(offset, EncodeIndexRecord(record, offset));
    return offset;
}

quint32 DbxImageBuilder::AppendRecord(const IndexRecord& record)
{
    return PutRecord(Size(), record);
}

quint32 DbxImageBuilder::AppendRecordFor(quint32 firstBlock)
{
    // The serial is the number of indexed records so far, so the nth indexed message gets serial n
    // and its own message id; AddMessage pushes the record offset only after this call.
    return AppendRecord(RecordWithFirstBlock(firstBlock, quint32(m_indexedRecords.size())));
}

quint32 DbxImageBuilder::PutBlock(quint32 offset, const DataBlock& block)
{
    PokeBytes(offset, EncodeDataBlock(block, offset));
    return offset;
}

quint32 DbxImageBuilder::AppendBlock(const DataBlock& block)
{
    return PutBlock(Size(), block);
}

std::vector<quint32> DbxImageBuilder::PutMessage(const QByteArray& text, const std::vector<quint32>& offsets)
{
    const quint32 count = BlocksFor(text.size());
    // Only as many given offsets as the text needs are used; extra ones are ignored.
    std::vector<quint32> blocks(offsets.begin(), offsets.begin() + std::min<std::size_t>(offsets.size(), count));
    // Appended blocks go past everything placed so far, including the chosen offsets.
    quint64 end = Size();
    for (quint32 at : blocks)
        end = std::max<quint64>(end, quint64(at) + kBlockSpan);
    // Example: a 1200-byte text needs 3 blocks; with one given offset 0x3000 and Size() 0x2600,
    // end becomes 0x3210 and the other two go at 0x3210 and 0x3420.
    while (blocks.size() < count) {
        blocks.push_back(quint32(end));
        end += kBlockSpan;
    }
    // WriteChain writes through a raw pointer with no bounds checks, so every block must already
    // lie inside the image.
    for (quint32 at : blocks)
        EnsureSize(quint64(at) + kBlockSpan);
    // Base 0 because these block offsets are absolute image offsets.
    WriteChain(m_image.data(), 0, blocks, text);
    return blocks;
}

void DbxImageBuilder::MarkDeleted(const std::vector<quint32>& blocks)
{
    // MarkChainDeleted writes the 16-byte header plus the first data word, so each block needs 20
    // bytes.
    for (quint32 at : blocks)
        EnsureSize(quint64(at) + kBlockHeaderSize + 4);
    MarkChainDeleted(m_image.data(), 0, blocks);
}

void DbxImageBuilder::BreakTail(const std::vector<quint32>& blocks)
{
    if (blocks.empty())
        return;
    // Only the last block's header is overwritten; the fixed seed gives the same bytes on every
    // run.
    EnsureSize(quint64(blocks.back()) + kBlockHeaderSize);
    BreakChainTail(m_image.data(), 0, blocks, 0x5EED);
}

AddedMessage DbxImageBuilder::AddMessage(const QByteArray& text, Disposition disposition,
                                         const std::vector<quint32>& offsets)
{
    AddedMessage added;
    added.blocks = PutMessage(text, offsets);
    switch (disposition) {
    case Disposition::Indexed:
        // front() exists because BlocksFor never returns 0, so PutMessage yields at least one
        // block even for empty text.
        added.record = AppendRecordFor(added.blocks.front());
        m_indexedRecords.push_back(added.record);
        break;
    case Disposition::Lost:
        break;
    case Disposition::Deleted:
        MarkDeleted(added.blocks);
        break;
    case Disposition::BrokenTail:
        BreakTail(added.blocks);
        break;
    }
    return added;
}

quint32 DbxImageBuilder::BuildIndex(int maxEntries)
{
    return AppendIndexTree(m_indexedRecords, maxEntries);
}

QByteArray DbxImageBuilder::Bytes() const
{
    return QByteArray(m_image.data(), qsizetype(m_image.size()));
}

bool DbxImageBuilder::WriteTo(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // On a short write commit is never called, so QSaveFile discards its temporary file and leaves
    // any existing file at `path` as it was.
    if (file.write(m_image.data(), qint64(m_image.size())) != qint64(m_image.size()))
        return false;
    return file.commit();
}

QByteArray MailText(const QString& subject, int bodyBytes, const QString& from)
{
    QByteArray text = "From: " + from.toUtf8() + "\r\n"
                    + "To: Bob <bob@example.com>\r\n"
                    + "Subject: " + subject.toUtf8() + "\r\n"
                    + "Date: Tue, 03 Mar 2009 14:22:05 +0000\r\n"
                    + "MIME-Version: 1.0\r\n"
                    + "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    static const QByteArray line = "The quick brown fox jumps over the lazy dog again and again.\r\n";
    // The body is the 62-byte sample line repeated and cut to exactly bodyBytes: 150 gives two
    // full lines and the first 26 bytes of a third; zero or less gives an empty body.
    while (bodyBytes > 0) {
        text += line.left(bodyBytes);
        bodyBytes -= int(line.size());
    }
    return text;
}

} // namespace dbxtest
