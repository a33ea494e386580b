// A chain followed through the table of block headers that the scan makes ends where following
// it header by header through the file ends, and yields the same text, however it is damaged.
#include "EngineFixture.h"

#include <QFile>

using namespace dbxtest;

namespace {

constexpr quint32 kRegion = 0x4000;

quint32 Place(int k)
{
    return kRegion + quint32(k) * kBlockSpan;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

struct Block
{
    quint32 offset;
    quint32 next;
    QByteArray data;
    std::optional<quint32> used = {};
    std::optional<quint32> self = {};
    quint32 size = kBlockData;
    quint32 padTo = kBlockData;
};

// A block header as the file holds it.
QByteArray Header(quint32 self, quint32 size, quint32 used, quint32 next)
{
    QByteArray bytes(16, '\0');
    PutLE32(bytes.data(), self);
    PutLE32(bytes.data() + 4, size);
    PutLE32(bytes.data() + 8, used);
    PutLE32(bytes.data() + 12, next);
    return bytes;
}

class BlockTableTest : public EngineTest
{
protected:
    // The file: an index naming the chain's first block, then the blocks; `cutAt` ends the file early.
    QString WriteChain(const std::vector<Block>& blocks, quint32 cutAt = 0)
    {
        DbxImageBuilder image;
        image.AppendIndexTree({image.AppendRecordFor(blocks.front().offset)});
        for (const Block& b : blocks)
            image.PutBlock(b.offset, {b.self, b.size, b.used, b.next, b.data, b.padTo});
        if (cutAt != 0)
            image.Resize(cutAt);
        return Write(image);
    }

    // The message file that extracting the chain writes, with the engine as given.
    QByteArray Extracted(quint32 first, const QString& name)
    {
        QString written = name;
        if (!m_reader->ExtractMessage(m_tmp.path(), written, first, 0, false))
            return "(nothing)";
        return ReadAll(m_tmp.filePath(written));
    }
};

TEST_F(BlockTableTest, ADamagedChainEndsAsWhenItsHeadersAreRead)
{
    const QByteArray full(512, 'F');
    // A word in the data that holds its own offset: the scan takes it for a header too.
    QByteArray chance(12, '\0');
    PutLE32(chance.data() + 8, Place(1) + kBlockHeaderSize + 8);
    struct Case
    {
        const char* name;
        std::vector<Block> blocks;
        QByteArray expected;
        quint32 cutAt = 0;
    };
    const std::vector<Case> cases = {
        {"loops back to its second block",
         {{Place(0), Place(5), "AAAA"}, {Place(5), Place(2), "BBBB"}, {Place(2), Place(5), "CCCC"}},
         "AAAABBBBCCCC"},
        {"a header that names itself as the next",
         {{Place(0), Place(3), "AAAA"}, {Place(3), Place(3), "BBBB"}},
         "AAAABBBB"},
        {"the next header lies inside the data of a block taken before",
         {{Place(0), Place(4), full}, {Place(4), Place(0) + 100, "BBBB"}, {Place(0) + 100, 0, "CCCC", {}, {}, kBlockData, 4}},
         full.left(84) + Header(Place(0) + 100, kBlockData, 4, 0) + "CCCC" + full.mid(104) + "BBBB"},
        {"the next block's data runs into a header taken before",
         {{Place(2), Place(5), "AAAA"}, {Place(5), Place(2) - 100, "BBBB"}, {Place(2) - 100, 0, "CCCC", 512, {}, kBlockData, 4}},
         "AAAABBBB"},
        {"a header the scan does not take (its first word is not its offset)",
         {{Place(0), Place(3), "AAAA"}, {Place(3), Place(6), "XXXX", {}, 0xDEAD}, {Place(6), 0, "BBBB"}},
         "AAAAXXXXBBBB"},
        {"cut by the end of the file inside the last block's data",
         {{Place(0), Place(1), "AAAA"}, {Place(1), 0, full}},
         "AAAA" + full.left(100), Place(1) + kBlockHeaderSize + 100},
        {"the next header beyond the end of the file",
         {{Place(0), 0x7FFF0000, "AAAA"}},
         "AAAA"},
        {"blocks out of order, one holding a word equal to its own offset",
         {{Place(4), Place(1), "AAAA"}, {Place(1), Place(3), chance}, {Place(3), Place(0), "CCCC"}, {Place(0), 0, "DDDD"}},
         "AAAA" + chance + "CCCCDDDD"},
        {"a used-bytes field above 512 gives 512 bytes",
         {{Place(0), Place(3), full, 700}, {Place(3), 0, "BBBB"}},
         full + "BBBB"},
        {"the last block's size is not 512: NULs become underscores",
         {{Place(2), Place(0), QByteArray("A\0A\0", 4)}, {Place(0), 0, QByteArray("B\0", 2), {}, {}, 0x100}},
         "A_A_B_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Block>& blocks = c.blocks;
        const QByteArray& expected = c.expected;
        const QString path = WriteChain(blocks, c.cutAt);

        NewReader();
        Open(path);
        EXPECT_EQ(Extracted(blocks.front().offset, "read.eml"), expected) << "headers read from the file";

        NewReader();
        List(path);
        ASSERT_TRUE(m_reader->HasBlockTable());
        EXPECT_EQ(Extracted(blocks.front().offset, "table.eml"), expected) << "headers from the table";
        ASSERT_TRUE(m_reader->PreviewMessage(blocks.front().offset, 0));
        EXPECT_EQ(ReadAll(m_reader->m_mailInfo.m_strPreviewFile), expected) << "preview from the table";
    }
}

// A save of the indexed messages only makes no lost-message pass. A chain whose blocks jump around
// the file may still make the scan, to be followed faster: a bad sector elsewhere in the file, which
// such a save never needs, must not make it incomplete. A save that also rebuilds lost messages
// reads that sector, and says so.
TEST_F(BlockTableTest, AScanMadeOnlyToFollowAChainCountsNoBadSectorTheRunDoesNotNeed)
{
    DbxImageBuilder image;
    const QByteArray text = MailText("scattered", 2 * 1024 * 1024);
    const quint32 base = (image.Size() + 3) / 4 * 4;
    image.AddMessage(text, Disposition::Indexed, ShuffledBlocks(base, BlocksFor(text.size()), 3));
    image.BuildIndex();
    const quint32 spare = (image.Size() + 4095) / 4096 * 4096;
    image.Resize(spare + 64 * 1024); // never part of a chain
    const QString path = Write(image);

    struct Case
    {
        int range;
        bool complete;
    };
    for (const Case& c : {Case{SAVERANGE_EXISTING_ONLY, true}, Case{SAVERANGE_ALL, false}}) {
        SCOPED_TRACE(c.range);
        NewReader();
        m_reader->m_file.SetFailingRange(spare + 8192, spare + 8192 + 512);
        EXPECT_EQ(Save(path, c.range), c.complete) << m_reader->GetLastError().toStdString();
        EXPECT_TRUE(m_reader->HasBlockTable()) << "the chain was followed through the table";
        ASSERT_EQ(m_rec.saved.size(), 1u);
        EXPECT_TRUE(m_rec.saved.front().bytes == text);
    }
}

} // namespace
