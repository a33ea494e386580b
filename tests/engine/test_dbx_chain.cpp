// Following a chain of data blocks and writing the message text to a file.
#include "EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "engine/dbx/TempFiles.h"

using namespace dbxtest;

namespace {

// Every seventh byte, counting from the first, is NUL and the rest cycle through 23 values from
// `seed`. So Pattern(4, 'a') gives "\0bcd", and each case has NUL bytes for the NUL rule to act
// on.
QByteArray Pattern(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = (i % 7 == 0) ? '\0' : char(seed + i % 23);
    return bytes;
}

// Gives an empty array when the file cannot be opened, so a missing file compares equal only to an
// empty expectation.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ChainTest : public EngineTest
{
protected:
    // Extracts from `first` into the test folder as "dd.eml"; returns the result and the name.
    bool Extract(quint32 first, QString& name, bool markOnly = false)
    {
        // Reset on every call because ExtractMessage writes back the name it actually used, which
        // can be a numbered one.
        name = QStringLiteral("dd.eml");
        return m_reader->ExtractMessage(m_tmp.path(), name, first, 0, markOnly);
    }

    // Offsets of the blocks the reader has recorded as used, in the order it reports them.
    std::vector<quint64> Used() const
    {
        std::vector<quint64> used;
        for (const BlockRef& b : m_reader->UsedBlocks())
            used.push_back(b.Offset());
        return used;
    }
};

struct ChainCase
{
    const char* name;
    std::vector<DataBlock> blocks; // chained in order; next filled in by the test
    QByteArray expected;
};

TEST_F(ChainTest, WritesTheDataOfEveryBlockUnderTheNulRule)
{
    const QByteArray a = Pattern(512, 'a');
    const QByteArray b = Pattern(100, 'k');
    const QByteArray c = Pattern(700, 'p');
    // Takes its argument by value, so replacing NULs leaves `a` and `b` as they are for the other
    // cases.
    auto underscored = [](QByteArray bytes) { return bytes.replace('\0', '_'); };
    const std::vector<ChainCase> cases = {
        {"two blocks of size 512: NUL bytes kept", {{{}, 512, {}, 0, a}, {{}, 512, {}, 0, b}}, a + b},
        {"last block size 0x100: NUL becomes '_' in every block",
         {{{}, 512, {}, 0, a}, {{}, 0x100, {}, 0, b}}, underscored(a + b)},
        {"first block size 0x100, last 512: NUL bytes kept", {{{}, 0x100, {}, 0, a}, {{}, 512, {}, 0, b}}, a + b},
        {"used bytes 700: only 512 of the block are written",
         {{{}, 512, 700u, 0, c, 700}, {{}, 512, {}, 0, b}}, c.left(512) + b},
    };
    for (const ChainCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        NewReader();
        DbxImageBuilder image;
        std::vector<quint32> offsets;
        for (const DataBlock& block : tc.blocks)
            offsets.push_back(image.AppendBlock(block));
        // Offset 12 of a header is the next-block field. Each block is pointed at the one after
        // it, and the last keeps 0, which ends the chain.
        for (std::size_t i = 0; i + 1 < offsets.size(); ++i)
            image.Poke32(offsets[i] + 12, offsets[i + 1]);
        Open(Write(image));
        QString name;
        ASSERT_TRUE(Extract(offsets[0], name));
        EXPECT_EQ(name, "dd.eml");
        EXPECT_EQ(ReadAll(m_tmp.filePath(name)), tc.expected);
        // One pump is expected for each block in the chain: two for every case here.
        EXPECT_EQ(m_rec.pumps, int(offsets.size()));
        // Closed before the next case writes and opens a new image.
        m_reader->m_file.Close();
    }
}

TEST_F(ChainTest, ChainWithoutDataWritesNothing)
{
    DbxImageBuilder image;
    // Both blocks claim zero used bytes. The second is appended with next 0, so the chain is
    // first, then second, then the end.
    DataBlock empty;
    empty.used = 0;
    const quint32 second = image.AppendBlock(empty);
    empty.next = second;
    const quint32 first = image.AppendBlock(empty);
    Open(Write(image));
    // A file already under the target name shows that a chain with no data leaves it untouched.
    QFile existing(m_tmp.filePath("dd.eml"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("earlier message");
    existing.close();

    QString name;
    // Offset 0 starts no chain: it fails, records no block and pumps nothing.
    EXPECT_FALSE(Extract(0, name));
    EXPECT_TRUE(Used().empty());
    EXPECT_EQ(m_rec.pumps, 0);

    // The empty chain still fails, but both of its blocks are recorded as used, first before
    // second.
    EXPECT_FALSE(Extract(first, name));
    EXPECT_EQ(Used(), (std::vector<quint64>{first, second}));
    EXPECT_EQ(ReadAll(m_tmp.filePath("dd.eml")), "earlier message");
}

TEST_F(ChainTest, ChainRunningOutOfTheFileEndsAtTheLastBlockInside)
{
    DbxImageBuilder image;
    DataBlock block;
    block.data = "first block";
    // Far beyond the end of the written image.
    block.next = 0x7FFF0000;
    const quint32 first = image.AppendBlock(block);
    Open(Write(image));
    QString name;
    ASSERT_TRUE(Extract(first, name));
    // Only the first 11 bytes are compared because the block holds more than the text put into it.
    EXPECT_EQ(ReadAll(m_tmp.filePath(name)).left(11), "first block");
    // The offset beyond the file is recorded as used even though nothing is read from it.
    EXPECT_EQ(Used(), (std::vector<quint64>{first, 0x7FFF0000}));
}

TEST_F(ChainTest, LoopingChainEndsAndWritesEachBlockOnce)
{
    DbxImageBuilder image;
    const quint32 a = image.AppendBlock({{}, 512, {}, 0, "AAAA"});
    const quint32 b = image.AppendBlock({{}, 512, {}, a, "BBBB"});
    image.Poke32(a + 12, b); // a -> b -> a -> ...
    Open(Write(image));
    QString name;
    ASSERT_TRUE(Extract(a, name));
    EXPECT_EQ(ReadAll(m_tmp.filePath(name)), "AAAABBBB");
    EXPECT_EQ(Used(), (std::vector<quint64>{a, b}));
}

TEST_F(ChainTest, UndeletableTargetFallsBackToNumberedNames)
{
    DbxImageBuilder image;
    const auto blocks = image.PutMessage(MailText("hello"));
    Open(Write(image));
    // A non-empty folder under the name cannot be deleted, whoever runs the test.
    for (const char* blocker : {"dd.eml", "0dd.eml"}) {
        // On the second pass this removes the 0dd.eml file written by the first pass, so a folder
        // can take its place. The dd.eml folder from the first pass stays, so both names are
        // blocked and 1dd.eml is expected.
        QFile::remove(m_tmp.filePath(blocker));
        ASSERT_TRUE(QDir(m_tmp.path()).mkpath(QString(blocker) + "/keep"));
        QString name;
        ASSERT_TRUE(Extract(blocks[0], name));
        const QString expected = QString(blocker) == "dd.eml" ? "0dd.eml" : "1dd.eml";
        EXPECT_EQ(name, expected);
        EXPECT_EQ(ReadAll(m_tmp.filePath(name)), MailText("hello"));
    }
}

TEST_F(ChainTest, MarkOnlyRecordsBlocksAndClearsTheTarget)
{
    DbxImageBuilder image;
    const auto blocks = image.PutMessage(MailText("marked", 900));
    Open(Write(image));
    QFile existing(m_tmp.filePath("dd.eml"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QString name;
    // With markOnly the call succeeds and deletes the existing target instead of writing it.
    EXPECT_TRUE(Extract(blocks[0], name, true));
    EXPECT_FALSE(QFile::exists(m_tmp.filePath("dd.eml")));
    // Every block of the message is recorded, in the order PutMessage placed them.
    EXPECT_EQ(Used(), std::vector<quint64>(blocks.begin(), blocks.end()));
}

// An extraction that cannot write its file reports failure instead of passing off a missing
// or stale file as the message.
TEST_F(ChainTest, FailureToWriteIsReportedAndLeavesNoFile)
{
    DbxImageBuilder image;
    const auto blocks = image.PutMessage(MailText("lost on write"));
    Open(Write(image));
    QString name = QStringLiteral("dd.eml");
    const QString missingFolder = m_tmp.filePath("no/such/folder");
    // The folder does not exist, so the file cannot be created and the call must return false.
    EXPECT_FALSE(m_reader->ExtractMessage(missingFolder, name, blocks[0], 0, false));
    EXPECT_FALSE(QFile::exists(missingFolder + "/dd.eml"));
}

TEST(IntToStringTest, DecimalTextOfSignedValues)
{
    EXPECT_EQ(IntToString(0), "0");
    EXPECT_EQ(IntToString(1234), "1234");
    EXPECT_EQ(IntToString(-7), "-7");
    // The smallest qint32 cannot be negated within 32 bits, so this case checks that its text
    // still comes out right.
    EXPECT_EQ(IntToString(std::numeric_limits<qint32>::min()), "-2147483648");
}

} // namespace

namespace {

// Recovered mail must not be readable by other users of the machine.
TEST_F(ChainTest, TemporaryFolderAndMessageFilesAreOwnerOnly)
{
    const QFileInfo folder(DbxTempDir());
    EXPECT_TRUE(folder.isDir());
    // No group or other bit may be set on the temporary folder.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    DbxImageBuilder image;
    const auto blocks = image.PutMessage(MailText("private"));
    Open(Write(image));
    QString name;
    ASSERT_TRUE(Extract(blocks[0], name));
    const QFile::Permissions mode = QFileInfo(m_tmp.filePath(name)).permissions();
    // The extracted message may be neither read nor written by group or others.
    EXPECT_FALSE(mode & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
}

} // namespace
