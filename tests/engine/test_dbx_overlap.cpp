// A damaged chain whose blocks overlap one another: the engine never takes more text from it than
// the file holds, so such a file is listed and saved in bounded memory.
#include "EngineFixture.h"
#include "Sanitizers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>

using namespace dbxtest;

namespace {

constexpr char kChildFileVariable[] = "DBX_OVERLAP_CHILD_FILE";

// One indexed message whose chain goes on into a region of `blocks` block headers 16 bytes
// apart, each claiming 512 bytes: every block's data holds the next 32 headers.
QByteArray OverlappingImage(quint32 blocks, quint32* first = nullptr)
{
    DbxImageBuilder image;
    const AddedMessage message = image.AddMessage(MailText("overlap"), Disposition::Indexed);
    image.BuildIndex();
    const quint32 region = (image.Size() + 15) / 16 * 16;
    image.Resize(region + blocks * 16 + 512);
    for (quint32 k = 0; k < blocks; ++k) {
        const quint32 at = region + 16 * k;
        image.Poke32(at, at);
        image.Poke32(at + 4, 512);
        image.Poke32(at + 8, 512);
        image.Poke32(at + 12, k + 1 < blocks ? at + 16 : 0);
    }
    image.Poke32(message.blocks.back() + 12, region);
    if (first)
        *first = message.blocks.front();
    return image.Bytes();
}

QString WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    return path;
}

class OverlapTest : public EngineTest
{
};

TEST_F(OverlapTest, OverlappingBlocksEndTheChainWithinTheFile)
{
    quint32 first = 0;
    const QByteArray bytes = OverlappingImage(20000, &first);
    const QString path = WriteBytes(m_tmp.filePath("overlap.dbx"), bytes);

    ASSERT_TRUE(List(path));
    const std::vector<quint64> keys = RowKeys();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), first);

    NewReader();
    ASSERT_TRUE(Save(path, SAVERANGE_ALL));
    ASSERT_FALSE(m_rec.saved.empty());
    for (const SavedMessage& message : m_rec.saved) {
        EXPECT_TRUE(message.bytes.startsWith(MailText("overlap")));
        // The message and the first block of the region; the region's other headers are that
        // block's data, not 20,000 more blocks of it.
        EXPECT_LE(message.bytes.size(), MailText("overlap").size() + 512);
    }
}

// The size that aborted the engine: 2 million overlapping blocks would ask for 1 GiB of text.
// Run in a child process whose address space is limited, as a machine with little memory is.
TEST_F(OverlapTest, ALargeOverlappingFileIsListedAndSavedInLimitedMemory)
{
    if (kSanitized)
        GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
    const QString path = WriteBytes(m_tmp.filePath("large-overlap.dbx"), OverlappingImage(2'000'000));
    ASSERT_GT(QFileInfo(path).size(), 30 << 20);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFileVariable), path);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=OverlapChild.ListAndSaveUnderTheLimit")});
    ASSERT_TRUE(child.waitForFinished(280'000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The child's side: only runs when started by the test above.
class OverlapChild : public EngineTest
{
};

TEST_F(OverlapChild, ListAndSaveUnderTheLimit)
{
    const QString path = qEnvironmentVariable(kChildFileVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "started by ALargeOverlappingFileIsListedAndSavedInLimitedMemory";
    // 600 MB more address space than the process has now: far below the 1 GiB the old engine asked for.
    QFile status(QStringLiteral("/proc/self/statm"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const rlim_t pages = rlim_t(status.readAll().split(' ').front().toULongLong());
    const rlim_t limit = pages * rlim_t(::sysconf(_SC_PAGESIZE)) + (600ull << 20);
    const rlimit bound{limit, limit};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &bound), 0);

    ASSERT_TRUE(List(path));
    EXPECT_GE(m_grid.GetRowCount(), 1);
    NewReader();
    ASSERT_TRUE(Save(path, SAVERANGE_ALL));
    EXPECT_GE(m_rec.saved.size(), 1u);
    for (const SavedMessage& message : m_rec.saved)
        EXPECT_LE(message.bytes.size(), MailText("overlap").size() + 512);
}

} // namespace
