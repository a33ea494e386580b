// A save's message files put into their folder on the copier's own threads: each under the name
// it was handed over with, byte for byte, its source gone after, and every one counted.
#include "engine/save/MessageCopier.h"
#include "engine/save/MessageCopy.h"
#include "support/StoreTestFiles.h"
#include "support/ChmodDenyMount.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

TEST(MessageCopier, EveryFileEndsUnderItsNameAndIsLetGo)
{
    TmpfsMount otherDisk(16 << 20);
    ChmodDenyMount stick;
    // Where the folder lies: elsewhere, the files are copied, not moved; a drive that refuses a
    // change of mode (a FAT stick) takes the copies all the same.
    enum Drive { Same, Other, NoChmod };
    struct Case
    {
        int threads;
        Drive drive;
    };
    for (const Case c : {Case{0, Same}, Case{1, Same}, Case{3, Same}, Case{3, Other}, Case{2, NoChmod}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, drive " << c.drive);
        if (c.drive == Other && !otherDisk.IsMounted()) {
            std::printf("not checked on another file system: %s\n", qPrintable(otherDisk.Error()));
            continue;
        }
        if (c.drive == NoChmod && !stick.IsMounted()) {
            std::printf("not checked on a drive that refuses a change of mode: %s\n", qPrintable(stick.Error()));
            continue;
        }
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString out = (c.drive == Other ? otherDisk.Path() : c.drive == NoChmod ? stick.Path() : tmp.path()) + "/out";
        ASSERT_TRUE(QDir().mkpath(out));
        const auto held = std::make_shared<CHeldFileBytes>();
        constexpr int kFiles = 40;
        std::vector<QByteArray> bytes;
        {
            CMessageCopier copier(c.threads);
            for (int i = 0; i < kFiles; ++i) {
                bytes.push_back(storetest::PatternBytes(i % 7 == 0 ? 300000 : 100 + i));
                const QString source = tmp.filePath(QString("part-%1.eml").arg(i));
                ASSERT_TRUE(storetest::WriteFile(source, bytes.back()));
                // The last one's folder is not there: that one fails, and is counted.
                const QString folder = i == kFiles - 1 ? tmp.filePath("gone") : out;
                copier.Copy(CMessageFile(source, quint64(bytes.back().size()), held),
                            folder + "/" + EmlFileName(i, i % 3 == 0), i == 5);
            }
            ASSERT_TRUE(copier.WaitAllEnded(std::chrono::minutes(1)));
            const CMessageCopier::Tally tally = copier.TakeEnded();
            EXPECT_EQ(tally.saved, kFiles - 1);
            EXPECT_EQ(tally.incomplete, 1);
            EXPECT_EQ(tally.failed, 1);
            EXPECT_EQ(tally.error, ENOENT) << "the reason of the failure is kept";
            const CMessageCopier::Tally again = copier.TakeEnded();
            EXPECT_EQ(again.saved + again.failed, 0) << "each file is counted once";
        }
        EXPECT_EQ(held->Bytes(), 0u);
        EXPECT_EQ(QDir(tmp.path()).entryList({"part-*"}, QDir::Files), QStringList{});
        // Nothing but the whole files, no partial copy.
        ASSERT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), kFiles - 1);
        for (int i = 0; i + 1 < kFiles; ++i)
            EXPECT_EQ(storetest::ReadFile(out + "/" + EmlFileName(i, i % 3 == 0)), bytes[std::size_t(i)]) << i;
        QDir(out).removeRecursively();
    }
}

TEST(MessageCopier, AFileIsCountedHeldUntilItsHolderLetsItGo)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const auto held = std::make_shared<CHeldFileBytes>();
    const QString path = tmp.filePath("part-1.eml");
    ASSERT_TRUE(storetest::WriteFile(path, "x"));
    CMessageFile first(path, 1000, held);
    EXPECT_EQ(held->Bytes(), 1000u);
    CMessageFile second = std::move(first);
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_EQ(held->Bytes(), 1000u);
    EXPECT_TRUE(QFile::exists(path));
    second = CMessageFile();
    EXPECT_EQ(held->Bytes(), 0u);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
