// Messages are decoded on worker threads: the grid and the save still get them in file order,
// a stop is seen at once, and nothing is left behind in the temporary folder.
#include "EngineFixture.h"
#include "engine/dbx/DecodeQueue.h"

#include <QDir>

using namespace dbxtest;

namespace {

class DecodeThreadsTest : public EngineTest
{
protected:
    // Indexed messages then lost ones; every fifth is large, so that the small ones after it are
    // decoded first.
    QString Many(int count)
    {
        DbxImageBuilder image;
        for (int i = 0; i < count; ++i) {
            const bool lost = i >= count * 3 / 4;
            const QByteArray text = MailText(QString("message %1").arg(i), i % 5 == 0 ? 400000 : 100);
            const quint32 first = image.AddMessage(text, lost ? Disposition::Lost : Disposition::Indexed).blocks[0];
            (lost ? m_lost : m_indexed).push_back(first);
        }
        image.BuildIndex();
        return Write(image);
    }

    std::vector<quint64> Expected() const
    {
        std::vector<quint64> keys(m_indexed.begin(), m_indexed.end());
        keys.insert(keys.end(), m_lost.begin(), m_lost.end());
        return keys;
    }

    QStringList TempFiles() const
    {
        return QDir(m_tmp.path()).entryList({"*.eml"}, QDir::Files);
    }

    std::vector<quint32> m_indexed;
    std::vector<quint32> m_lost;
};

TEST_F(DecodeThreadsTest, RowsAndSavesComeInFileOrder)
{
    const QString path = Many(60);
    ASSERT_TRUE(List(path));
    EXPECT_EQ(RowKeys(), Expected());
    for (int i = 0; i < m_grid.GetRowCount(); ++i)
        EXPECT_EQ(m_grid.GetRow(i)->GetItem(kColSubject)->GetValue().toString(), QString("message %1").arg(i));

    NewReader();
    ASSERT_TRUE(Save(path, SAVERANGE_ALL));
    ASSERT_EQ(m_rec.saved.size(), 60u);
    for (std::size_t i = 0; i < m_rec.saved.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(m_rec.saved[i].bytes.contains(QString("Subject: message %1\r\n").arg(i).toUtf8()));
        EXPECT_EQ(m_rec.saved[i].deleted, i >= 45 ? 1 : 0);
        EXPECT_EQ(m_rec.saved[i].path, m_tmp.filePath("dd.eml"));
    }
    // Only the message file of the last save stays, as when messages were decoded one by one.
    EXPECT_EQ(TempFiles(), QStringList{"dd.eml"});
}

TEST_F(DecodeThreadsTest, AStopEndsTheRunAtOnceAndLeavesNoFiles)
{
    const QString path = Many(60);
    struct Case
    {
        const char* name;
        bool save;
        int stopAt; // rows listed or messages saved when the user stops
    };
    for (const Case& c : {Case{"list, indexed pass", false, 7}, Case{"list, lost pass", false, 50},
                          Case{"save", true, 12}}) {
        SCOPED_TRACE(c.name);
        NewReader();
        m_rec.onPump = [&](CallbackRecorder& r) {
            const int done = c.save ? int(r.saved.size()) : m_grid.GetRowCount();
            if (done == c.stopAt)
                r.reader->m_bAbort = true;
        };
        EXPECT_FALSE(c.save ? Save(path, SAVERANGE_ALL) : List(path));
        EXPECT_EQ(m_reader->GetLastError(), "User aborted process");
        if (c.save) {
            EXPECT_EQ(m_rec.saved.size(), std::size_t(c.stopAt));
        } else {
            const std::vector<quint64> expected = Expected();
            EXPECT_EQ(RowKeys(), std::vector<quint64>(expected.begin(), expected.begin() + c.stopAt));
        }
        for (const QString& name : TempFiles())
            EXPECT_EQ(name, "dd.eml");
    }
}

// The grid needs no bodies; the preview still shows them.
TEST_F(DecodeThreadsTest, PreviewStillDecodesTheBodies)
{
    const QByteArray alternative =
        "From: a@example.com\r\nTo: b@example.com\r\nSubject: both\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "plain words\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>html words</p>\r\n--b--\r\n";
    DbxImageBuilder image;
    const quint32 first = image.AddMessage(alternative, Disposition::Indexed).blocks[0];
    image.BuildIndex();
    const QString path = Write(image);
    ASSERT_TRUE(List(path));
    ASSERT_EQ(m_grid.GetRowCount(), 1);
    EXPECT_TRUE(m_reader->m_mailInfo.m_strTextBody.isEmpty());

    ASSERT_TRUE(m_reader->m_file.Open(path));
    ASSERT_TRUE(m_reader->PreviewMessage(first, 0));
    EXPECT_TRUE(m_reader->m_mailInfo.m_strTextBody.contains("plain words"));
    EXPECT_TRUE(m_reader->m_mailInfo.m_strHtmlBody.contains("html words"));
}

// A worker reads a listed message's text from the file as it decodes it and keeps none, so large
// messages go to several workers at once instead of one after the other. A save's message files
// wait in the temporary folder until they are taken, so they still bound what is handed out.
TEST(DecodeQueue, LargeMessagesOfAListingGoToSeveralWorkersAtOnce)
{
    constexpr quint64 kLarge = 100ull << 20;
    CDecodeQueue queue(3, [](DecodedChain&) {});
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(queue.IsFull()) << i;
        DecodedChain chain;
        chain.bytes = kLarge;
        queue.Submit(std::move(chain));
    }
    EXPECT_FALSE(queue.IsFull());
    while (!queue.IsEmpty())
        ASSERT_TRUE(queue.TakeOldest(std::chrono::milliseconds(60000)));

    QTemporaryDir dir;
    int handedOut = 0;
    while (!queue.IsFull() && handedOut < 10) {
        DecodedChain chain;
        chain.bytes = kLarge;
        chain.messageFile = dir.filePath(QString("part%1.eml").arg(handedOut++));
        queue.Submit(std::move(chain));
    }
    EXPECT_TRUE(queue.IsFull()) << "a save may leave 1 GB of message files waiting";
    EXPECT_GT(handedOut, 1);
}

} // namespace
