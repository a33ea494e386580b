// Message delivery into a Maildir folder of the store: tmp/ then cur/ with the flags.
#include "platform/maildir/MaildirFolder.h"
#include "platform/maildir/MaildirNamespace.h"

#include "support/StoreTestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a new store in a temporary folder, holding one folder "F" that is already open.
// m_dir is F's directory on disk, the root plus "/.F".
class StoreMessages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = m_tmp.filePath("Maildir");
        ASSERT_EQ(m_store.Initialize(m_root), S_OK);
        ASSERT_EQ(m_store.CreateFolder(0, "F", m_id), S_OK);
        ASSERT_EQ(m_store.OpenFolder(m_id, m_folder), S_OK);
        m_dir = m_root + "/.F";
    }
    // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value; on failure it returns a null stream.
    std::unique_ptr<IStream> NewStream(MESSAGEID& id)
    {
        std::unique_ptr<IStream> stream;
        EXPECT_EQ(m_folder->CreateStream(stream, id), S_OK);
        return stream;
    }

    QTemporaryDir m_tmp;
    QString m_root;
    QString m_dir;
    CMaildirStoreNamespace m_store;
    STOREFOLDERID m_id = 0;
    std::shared_ptr<IStoreFolder> m_folder;
};

TEST_F(StoreMessages, CommitStoresTheBytesWithTheFlagsInTheName)
{
    // Pairs each flag value with the suffix its cur/ file name must end with: ":2," for an unread
    // message with no flags, and ":2,FS" for MSG_FLAGGED.
    const struct
    {
        quint32 flags;
        const char* info;
    } cases[] = { { MSG_UNREAD, ":2," }, { MSG_FLAGGED, ":2,FS" } };
    const QByteArray bytes = storetest::PatternBytes(3000);
    for (const auto& c : cases) {
        MESSAGEID id = 0;
        auto stream = NewStream(id);
        ASSERT_TRUE(stream);
        // Creating the stream already puts exactly one file in tmp/, with mode 0600, before any
        // byte is written.
        const QStringList inTmp = storetest::FilesIn(m_dir + "/tmp");
        ASSERT_EQ(inTmp.size(), 1);
        EXPECT_EQ(storetest::ModeOf(m_dir + "/tmp/" + inTmp[0]), 0600);
        quint32 written = 0;
        // Two writes of 1000 and 2000 bytes check that writes append; together they must equal the
        // 3000-byte pattern.
        ASSERT_EQ(stream->Write(bytes.constData(), 1000, &written), S_OK);
        EXPECT_EQ(written, 1000u);
        ASSERT_EQ(stream->Write(bytes.constData() + 1000, 2000, nullptr), S_OK);
        ASSERT_EQ(m_folder->CommitStream(c.flags, *stream, id), S_OK);
        stream.reset();

        // After the commit the file has moved: tmp/ is empty and cur/ holds exactly one file.
        EXPECT_TRUE(storetest::FilesIn(m_dir + "/tmp").isEmpty());
        const QStringList cur = storetest::FilesIn(m_dir + "/cur");
        ASSERT_EQ(cur.size(), 1);
        EXPECT_TRUE(cur[0].endsWith(QLatin1String(c.info))) << cur[0].toStdString();
        // Exactly one ':' in the name, the one that starts the info part.
        EXPECT_EQ(cur[0].count(':'), 1);
        EXPECT_EQ(storetest::ReadFile(m_dir + "/cur/" + cur[0]), bytes);
        EXPECT_EQ(storetest::ModeOf(m_dir + "/cur/" + cur[0]), 0600);
        // Deleting the file leaves cur/ empty, so the next case again expects exactly one file.
        QFile::remove(m_dir + "/cur/" + cur[0]);
    }
}

TEST_F(StoreMessages, StreamDroppedWithoutCommitLeavesNothing)
{
    MESSAGEID id = 0;
    auto stream = NewStream(id);
    ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
    // A stream released without a commit must take its tmp/ file with it.
    stream.reset();
    EXPECT_TRUE(storetest::FilesIn(m_dir + "/tmp").isEmpty());
    EXPECT_TRUE(storetest::FilesIn(m_dir + "/cur").isEmpty());
    EXPECT_TRUE(storetest::FilesIn(m_dir + "/new").isEmpty());
}

TEST_F(StoreMessages, CommitChecksTheStreamAndHappensOnce)
{
    std::shared_ptr<IStoreFolder> root;
    ASSERT_EQ(m_store.OpenFolder(0, root), S_OK);
    MESSAGEID id = 0;
    auto stream = NewStream(id);
    ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
    // A commit is refused with E_INVALIDARG when made through another folder (here the root, id 0)
    // or with an id the stream was not given.
    EXPECT_EQ(root->CommitStream(MSG_UNREAD, *stream, id), E_INVALIDARG); // another folder's
    EXPECT_EQ(m_folder->CommitStream(MSG_UNREAD, *stream, id + 1), E_INVALIDARG);
    ASSERT_EQ(m_folder->CommitStream(MSG_UNREAD, *stream, id), S_OK);
    // A second commit fails, and so does writing after the commit. Only the first commit's file
    // stays in F, and nothing reaches the root's cur/.
    EXPECT_TRUE(FAILED(m_folder->CommitStream(MSG_UNREAD, *stream, id)));
    EXPECT_TRUE(FAILED(stream->Write("x", 1, nullptr)));
    stream.reset();
    EXPECT_EQ(storetest::FilesIn(m_dir + "/cur").size(), 1);
    EXPECT_TRUE(storetest::FilesIn(m_root + "/cur").isEmpty());
}

TEST_F(StoreMessages, ManyMessagesGetDistinctNames)
{
    // 200 quick commits; finding 200 files in cur/ shows that no name was used twice, since a
    // reused name would overwrite a message.
    for (int i = 0; i < 200; ++i) {
        MESSAGEID id = 0;
        auto stream = NewStream(id);
        const QByteArray text = QByteArray::number(i);
        ASSERT_EQ(stream->Write(text.constData(), quint32(text.size()), nullptr), S_OK);
        ASSERT_EQ(m_folder->CommitStream(MSG_UNREAD, *stream, id), S_OK);
    }
    EXPECT_EQ(storetest::FilesIn(m_dir + "/cur").size(), 200);
}

TEST_F(StoreMessages, EmptyMessageIsStoredEmpty)
{
    MESSAGEID id = 0;
    auto stream = NewStream(id);
    // Committing with no Write at all still stores a message, as an empty file.
    ASSERT_EQ(m_folder->CommitStream(MSG_FLAGGED, *stream, id), S_OK);
    const QStringList cur = storetest::FilesIn(m_dir + "/cur");
    ASSERT_EQ(cur.size(), 1);
    EXPECT_TRUE(storetest::ReadFile(m_dir + "/cur/" + cur[0]).isEmpty());
}

} // namespace
