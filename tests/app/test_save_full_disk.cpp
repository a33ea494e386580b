// Saving when a disk fills up: the closing text counts exactly the messages that are not on disk,
// file by file, and never says the save is complete when one is missing.
#include "SaveFixture.h"
#include "TmpfsMount.h"
#include "engine/dbx/TempFiles.h"

#include <QRegularExpression>

namespace {

using savetest::kComplete;

// "<path>: N of M emails could not be saved" per file of the closing text.
std::map<QString, int> FailuresByFile(const QString& text)
{
    std::map<QString, int> failed;
    static const QRegularExpression line(QStringLiteral("^(.*\\.dbx): .*?(\\d+) of (\\d+) emails could not be saved"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        failed[QFileInfo(m.captured(1)).completeBaseName()] += m.captured(2).toInt();
    }
    return failed;
}

class SaveFullDiskTest : public savetest::SaveTest
{
protected:
    void TearDown() override
    {
        SetPrivateWriteBudget(-1);
        SaveTest::TearDown();
    }

    // Saves basic and varied as .eml files into `dest` and checks, for each, that the files on
    // disk plus the failures the closing text reports make every message the engine reads.
    void SaveAndCount(const QString& dest, bool expectLoss)
    {
        MarkOnly({"basic", "varied"});
        AnswerEml(dest);
        ASSERT_TRUE(Save());
        const QStringList messages = m_prompts.Messages();
        ASSERT_EQ(messages.size(), 1);
        const QString text = messages.front();
        const std::map<QString, int> failed = FailuresByFile(text);
        int lost = 0;
        for (const QString sample : {"basic", "varied"}) {
            SCOPED_TRACE(sample.toStdString());
            const int messagesInFile = int(savetest::EngineSave(sample).size());
            const QString folder = dest + "/" + sample.toUpper() + ".DBX";
            const int onDisk = QDir(folder).entryList({"*.eml"}, QDir::Files).size();
            const int reported = failed.count(sample) ? failed.at(sample) : 0;
            EXPECT_EQ(onDisk + reported, messagesInFile) << text.toStdString();
            lost += reported;
        }
        EXPECT_EQ(lost > 0, expectLoss) << text.toStdString();
        if (lost > 0) {
            EXPECT_NE(text, kComplete);
        }
    }
};

TEST_F(SaveFullDiskTest, AFullTemporaryFolderIsCountedMessageByMessage)
{
    StartFrame();
    struct Case
    {
        const char* name;
        qint64 room; // bytes the engine may still write in its temporary folder
    };
    for (const Case& c : {Case{"full", 0}, Case{"300 KB free", 300 << 10}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dest;
        ASSERT_TRUE(dest.isValid());
        m_prompts.shown.clear();
        SetPrivateWriteBudget(c.room);
        SaveAndCount(dest.path(), true);
        SetPrivateWriteBudget(-1);
    }
}

TEST_F(SaveFullDiskTest, AFullDestinationIsCountedMessageByMessage)
{
    TmpfsMount disk(2 << 20);
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Error().toStdString();
    StartFrame();
    ASSERT_TRUE(disk.LeaveFree(1 << 20));
    SaveAndCount(disk.Path(), true);
    // Told why, in the system's words, so that the user knows what to change.
    ASSERT_EQ(m_prompts.Messages().size(), 1);
    EXPECT_TRUE(m_prompts.Messages().front().contains(": No space left on device")) << m_prompts.Messages().front().toStdString();
}

} // namespace
