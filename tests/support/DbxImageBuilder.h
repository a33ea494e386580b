#pragma once
// An in-memory .dbx image for unit tests. Structures are placed at chosen offsets or appended
// at the end; the image grows with zeros as needed. Nothing is checked: wrong self offsets,
// lying counts, loops and offsets past the end are all just values.
//
//   DbxImageBuilder b;
//   auto a = b.AddMessage(MailText("a"), Disposition::Indexed);
//   auto lost = b.AddMessage(MailText("b"), Disposition::Lost);
//   b.BuildIndex();                  // tree over the indexed records, header count and root set
//   b.WriteTo(dir.filePath("x.dbx"));
#include "DbxLayout.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace dbxtest {

enum class Disposition {
    Indexed,   // chain plus an index record, entered into the tree by BuildIndex
    Lost,      // chain intact, no index record
    Deleted,   // chain freed the way the mail program frees it, no index record
    BrokenTail // lost, and its last block header overwritten
};

struct AddedMessage
{
    std::vector<quint32> blocks; // chain order; blocks.front() is the message key
    quint32 record = 0;          // index record offset, indexed messages only
};

class DbxImageBuilder
{
public:
    // A zeroed header of 0x24BC bytes; index count and root 0.
    DbxImageBuilder();

    // Header fields.
    DbxImageBuilder& SetIndexCount(quint32 count);
    DbxImageBuilder& SetRoot(quint32 offset);

    // Raw bytes. Writes beyond the end grow the image with zeros.
    quint32 Size() const { return quint32(m_image.size()); }
    void Resize(quint32 size);
    void Poke8(quint32 offset, quint8 value);
    void Poke32(quint32 offset, quint32 value);
    void PokeBytes(quint32 offset, const QByteArray& bytes);
    quint32 Peek32(quint32 offset) const;
    // Appends at the end (after padding the image to `align`); returns where they went.
    quint32 Append(const QByteArray& bytes, quint32 align = 1);

    // Tree nodes (636 bytes).
    quint32 PutNode(quint32 offset, const TreeNode& node);
    quint32 AppendNode(const TreeNode& node);
    // A tree over `values` in walk order, nodes of at most `maxEntries`, appended; sets the
    // header's count and root. Returns the root offset.
    quint32 AppendIndexTree(const std::vector<quint32>& values, int maxEntries = kNodeSlots);

    // Index records.
    quint32 PutRecord(quint32 offset, const IndexRecord& record);
    quint32 AppendRecord(const IndexRecord& record);
    // A record whose field 4 (first data block) is `firstBlock`.
    quint32 AppendRecordFor(quint32 firstBlock);

    // Single data blocks (16-byte header + data padded to block.padTo).
    quint32 PutBlock(quint32 offset, const DataBlock& block);
    quint32 AppendBlock(const DataBlock& block);

    // A message as a chain of 512-byte blocks: at the given offsets in chain order, then appended
    // as far as the text needs more. Returns the block offsets in chain order.
    std::vector<quint32> PutMessage(const QByteArray& text, const std::vector<quint32>& offsets = {});
    // The chain variants of a written message.
    void MarkDeleted(const std::vector<quint32>& blocks);
    void BreakTail(const std::vector<quint32>& blocks);

    // Chain plus what the disposition asks for. Indexed messages get a record appended right
    // after their chain and are remembered for BuildIndex.
    AddedMessage AddMessage(const QByteArray& text, Disposition disposition,
                            const std::vector<quint32>& offsets = {});
    // Appends the index tree over the records of the indexed messages added so far, in the
    // order added; sets the header's count and root. Returns the root offset.
    quint32 BuildIndex(int maxEntries = kNodeSlots);
    const std::vector<quint32>& IndexedRecords() const { return m_indexedRecords; }

    QByteArray Bytes() const;
    bool WriteTo(const QString& path) const;

private:
    void EnsureSize(quint64 end);

    std::vector<char> m_image;
    std::vector<quint32> m_indexedRecords;
};

// A small RFC 5322 message for tests: From, To, Subject and Date headers and `bodyBytes` of body.
QByteArray MailText(const QString& subject, int bodyBytes = 200, const QString& from = "Alice <alice@example.com>");

} // namespace dbxtest
