// A temporary folder that fills up during a save: every message the engine read still reaches
// the save callback, those it could not write with no file, so that none is lost unseen.
#include "EngineFixture.h"
#include "TestPaths.h"
#include "TmpfsMount.h"
#include "engine/dbx/TempFiles.h"

#include <QFile>

namespace {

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
            disk = std::make_unique<TmpfsMount>(2 << 20);
            if (!disk->IsMounted()) {
                std::printf("skipped (%s)\n", qPrintable(disk->Error()));
                continue;
            }
            ASSERT_TRUE(disk->LeaveFree(c.room));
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

} // namespace
