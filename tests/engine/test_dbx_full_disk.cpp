// A temporary folder that fills up during a save: every message the engine read still reaches
// the save callback, those it could not write with no file, so that none is lost unseen.
// A message cut by a read error keeps on a nearly full disk what came before the error.
#include "EngineFixture.h"
#include "TestPaths.h"
#include "TmpfsMount.h"
#include "engine/dbx/ChainText.h"
#include "engine/dbx/TempFiles.h"

#include <QFile>

#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace dbxtest;

namespace {

// A lower limit on the size of the files this process writes, for the life of the object: a
// write past it fails with EFBIG (the signal that would end the process is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
        : m_oldSignal(std::signal(SIGXFSZ, SIG_IGN))
    {
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit lowered = m_old;
        lowered.rlim_cur = rlim_t(bytes);
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool IsSet() const { return m_set; }

private:
    rlimit m_old {};
    void (*m_oldSignal)(int);
    bool m_set = false;
};

// The file's bytes, removed to give its room back; none when there is no file.
std::optional<QByteArray> TakeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    file.remove();
    return bytes;
}

class FullDiskTest : public EngineTest
{
protected:
    void TearDown() override { SetPrivateWriteBudget(-1); }

    QString Sample(const QString& name)
    {
        const QString copy = m_tmp.filePath(name + ".dbx");
        EXPECT_TRUE(QFile::copy(testpaths::sampleDir() + "/" + name + ".dbx", copy));
        return copy;
    }

    // A tmpfs with `room` bytes free; none (said so on the output) where one cannot be mounted.
    static std::unique_ptr<TmpfsMount> SmallDisk(qint64 room)
    {
        auto disk = std::make_unique<TmpfsMount>(8 << 20);
        if (!disk->IsMounted()) {
            std::printf("skipped (%s)\n", qPrintable(disk->Error()));
            return nullptr;
        }
        if (!disk->LeaveFree(room)) {
            ADD_FAILURE() << "the tmpfs could not be filled";
            return nullptr;
        }
        return disk;
    }
};

TEST_F(FullDiskTest, MessagesThatCouldNotBeWrittenReachTheSaveWithNoFile)
{
    const QString path = Sample("varied");
    ASSERT_TRUE(List(path));
    const int listed = m_grid.GetRowCount();
    ASSERT_GT(listed, 20);
    NewReader();
    ASSERT_TRUE(Save(path, SAVERANGE_ALL));
    const std::vector<SavedMessage> reference = m_rec.saved;
    ASSERT_EQ(int(reference.size()), listed);

    struct Case
    {
        const char* name;
        bool tmpfs;          // a real small disk, else an injected limit
        qint64 room;         // bytes free for the engine's files
        bool someWritten;
    };
    for (const Case& c : {Case{"full tmpfs", true, 0, false}, Case{"tmpfs with 300 KB free", true, 300 << 10, true},
                          Case{"injected: no room", false, 0, false},
                          Case{"injected: 300 KB of room", false, 300 << 10, true}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TmpfsMount> disk;
        NewReader();
        if (c.tmpfs) {
            disk = SmallDisk(c.room);
            if (!disk)
                continue;
            m_reader->m_strTempDir = disk->Path() + "/";
        } else {
            SetPrivateWriteBudget(c.room);
        }
        EXPECT_TRUE(Save(path, SAVERANGE_ALL)); // the .dbx file itself was read whole
        SetPrivateWriteBudget(-1);

        // Every message reaches the callback, in order; a written one whole.
        ASSERT_EQ(m_rec.saved.size(), reference.size());
        int written = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(m_rec.saved[i].deleted, reference[i].deleted);
            if (m_rec.saved[i].path.isEmpty())
                continue;
            ++written;
            EXPECT_EQ(m_rec.saved[i].bytes, reference[i].bytes);
        }
        EXPECT_EQ(written > 0, c.someWritten);
        EXPECT_LT(written, listed);
    }
}

// A read error ends a scattered message's text while the threads that write it have already
// written pieces beyond it: those must not take the room that the text before the error needs.
// The message file holds exactly what following the chain and then writing it keeps.
TEST_F(FullDiskTest, AReadErrorInAScatteredMessageKeepsTheTextBeforeItOnANearlyFullDisk)
{
    constexpr int kBlocks = 8000; // enough runs for several writing threads
    QByteArray text = MailText("scattered", 0);
    while (text.size() < kBlocks * 512)
        text += QByteArray::number(text.size()) + ' ';
    text.truncate(kBlocks * 512);
    DbxImageBuilder image;
    const std::vector<quint32> blocks = image.PutMessage(text, ShuffledBlocks(image.Size(), kBlocks, 5));
    const QString path = Write(image);

    struct Case
    {
        const char* name;
        bool tmpfs;   // a small disk that fills up, else a limit on the file's size
        qint64 room;  // bytes
        int badBlock; // whose data cannot be read; -1: none
        qint64 kept;  // bytes in the message file; -1: no file
    };
    const std::vector<Case> cases = {
        {"tmpfs with 1.5 MiB free, block 2000 unreadable", true, 1536 << 10, 2000, 2000 * 512},
        {"tmpfs with 2 MiB free, block 3000 unreadable", true, 2 << 20, 3000, 3000 * 512},
        {"tmpfs with 0.5 MiB free, block 2000 unreadable", true, 512 << 10, 2000, -1},
        {"tmpfs with 1.5 MiB free, every block readable", true, 1536 << 10, -1, -1},
        {"files of at most 1.5 MiB, block 2000 unreadable", false, 1536 << 10, 2000, 2000 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TmpfsMount> disk;
        QString dir = m_tmp.path();
        if (c.tmpfs) {
            disk = SmallDisk(c.room);
            if (!disk)
                continue;
            dir = disk->Path();
        }
        NewReader();
        Open(path);
        const quint64 bad = c.badBlock < 0 ? 0 : blocks[std::size_t(c.badBlock)] + kBlockHeaderSize + 100;
        m_reader->m_file.SetFailingRange(bad, c.badBlock < 0 ? 0 : bad + 1);
        std::optional<FileSizeLimit> limit;
        if (!c.tmpfs) {
            limit.emplace(c.room);
            ASSERT_TRUE(limit->IsSet());
        }
        const std::optional<QByteArray> expected =
            c.kept < 0 ? std::nullopt : std::optional(text.left(qsizetype(c.kept)));

        QString name = "written.eml";
        EXPECT_EQ(m_reader->ExtractMessage(dir, name, blocks.front(), 0, false), c.kept >= 0);
        EXPECT_TRUE(TakeFile(dir + "/" + name) == expected);

        std::vector<unsigned char> window;
        CChainText chain(m_reader->m_file, window);
        EXPECT_EQ(chain.Follow(blocks.front(), ~quint64(0), false), c.badBlock < 0);
        EXPECT_EQ(chain.WriteTo(dir + "/followed.eml"), c.kept >= 0);
        EXPECT_TRUE(TakeFile(dir + "/followed.eml") == expected);
    }
}

// A message whose blocks lie apart is put in order through a scratch file on the same disk as its
// message file: where the disk holds the text once but not twice, the scratch file gives way and
// the message is still saved whole.
TEST_F(FullDiskTest, AScatteredMessageThatFitsOnceIsSavedWhole)
{
    const QByteArray text = MailText("scattered on a small disk", 3 << 20);
    DbxImageBuilder image;
    image.AddMessage(text, Disposition::Indexed, ShuffledBlocks(image.Size(), BlocksFor(text.size()), 3));
    image.BuildIndex();
    const QString path = Write(image);
    struct Case
    {
        const char* name;
        qint64 room;
        bool saved;
    };
    for (const Case& c : {Case{"room for the text once and a half", (9 << 20) / 2, true},
                          Case{"room for two thirds of it", 2 << 20, false}}) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<TmpfsMount> disk = SmallDisk(c.room);
        if (!disk)
            return;
        NewReader();
        m_reader->m_strTempDir = disk->Path() + "/";
        EXPECT_TRUE(Save(path, SAVERANGE_ALL));
        ASSERT_EQ(m_rec.saved.size(), 1u);
        EXPECT_EQ(!m_rec.saved[0].path.isEmpty(), c.saved);
        if (c.saved) {
            EXPECT_TRUE(m_rec.saved[0].bytes == text);
        }
    }
}

} // namespace
