// The engine's store access: opening the target folder and importing message files into it.
#include "engine/dbx/DbxReader.h"
#include "platform/maildir/MaildirNamespace.h"

#include "support/StoreTestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace {

// What reached one commit: the flags, all bytes written and the length of each write.
struct Commit
{
    quint32 flags = 0;
    QByteArray bytes;
    std::vector<quint32> pieces;
};

// A folder that records what reaches it; writes, stream creation and commits can be told to fail.
class RecordingFolder : public IStoreFolder
{
public:
    bool failCreate = false;
    // The counter restarts for each stream, so {1} fails the second write of every message.
    std::set<int> failWrites; // write numbers (from 0) within each stream
    HRESULT commitResult = S_OK;
    // Also the source of message ids: the n-th stream gets id n.
    int streamsCreated = 0;
    // Streams not yet destroyed; tests expect 0, showing the reader releases each stream.
    int streamsAlive = 0;
    std::vector<Commit> commits;

    class Stream : public IStream
    {
    public:
        explicit Stream(RecordingFolder& folder) : m_folder(folder) { ++m_folder.streamsAlive; }
        ~Stream() override { --m_folder.streamsAlive; }
        HRESULT Write(const void* data, quint32 length, quint32* written) override
        {
            // Failed calls are counted too.
            const int number = m_writes++;
            // Reports 0 written even on success, so the reader's result can rest only on the
            // returned code.
            if (written)
                *written = 0;
            if (m_folder.failWrites.count(number))
                return STG_E_WRITEFAULT;
            m_commit.bytes.append(static_cast<const char*>(data), length);
            m_commit.pieces.push_back(length);
            return S_OK;
        }
        Commit m_commit;

    private:
        RecordingFolder& m_folder;
        int m_writes = 0;
    };

    HRESULT CreateStream(std::unique_ptr<IStream>& stream, MESSAGEID& messageId) override
    {
        if (failCreate)
            return E_FAIL;
        stream = std::make_unique<Stream>(*this);
        messageId = MESSAGEID(++streamsCreated);
        return S_OK;
    }
    HRESULT CommitStream(quint32 flags, IStream& stream, MESSAGEID messageId) override
    {
        // A commit for any id but the newest stream's returns commitResult and records nothing.
        if (messageId != MESSAGEID(streamsCreated) || FAILED(commitResult))
            return commitResult;
        // The stream is assumed to come from this folder's CreateStream.
        Commit commit = static_cast<Stream&>(stream).m_commit;
        commit.flags = flags;
        commits.push_back(commit);
        return S_OK;
    }
};

// Opens a given folder; its properties can be made to fail.
class FixedNamespace : public IStoreNamespace
{
public:
    std::shared_ptr<IStoreFolder> folder;
    bool failProperties = false;
    HRESULT Initialize(const QString&) override { return S_OK; }
    HRESULT OpenFolder(STOREFOLDERID, std::shared_ptr<IStoreFolder>& out) override
    {
        // Hands out the same folder whatever id is asked for.
        out = folder;
        return S_OK;
    }
    HRESULT CreateFolder(STOREFOLDERID, const QString&, STOREFOLDERID&) override { return E_FAIL; }
    HRESULT GetFolderProperties(STOREFOLDERID id, FOLDERPROPS& props) override
    {
        // The id is echoed back even when the call fails.
        props.dwFolderId = id;
        return failProperties ? E_FAIL : S_OK;
    }
    HRESULT GetFirstSubFolder(STOREFOLDERID, FOLDERPROPS&, HENUMSTORE&) override { return E_FAIL; }
    HRESULT GetNextSubFolder(HENUMSTORE, FOLDERPROPS&) override { return E_FAIL; }
    HRESULT GetSubFolderClose(HENUMSTORE) override { return E_FAIL; }
};

class OeImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // Every import in these tests goes to the recording folder without opening a store.
        m_reader.m_pOeFolder = m_folder;
    }
    // Each call overwrites the same file by default, so one path serves every case.
    QString MessageFile(int size, const QString& name = QStringLiteral("dd.eml"))
    {
        const QString path = m_tmp.filePath(name);
        EXPECT_TRUE(storetest::WriteFile(path, storetest::PatternBytes(size)));
        return path;
    }

    QTemporaryDir m_tmp;
    std::shared_ptr<RecordingFolder> m_folder = std::make_shared<RecordingFolder>();
    CDbxReader m_reader { nullptr };
};

TEST_F(OeImport, SendsTheFileInPiecesOf512)
{
    const struct
    {
        int size;
        std::vector<quint32> pieces;
    } cases[] = {
        { 1000, { 512, 488 } }, { 1024, { 512, 512 } }, { 512, { 512 } }, { 1, { 1 } }, { 1537, { 512, 512, 512, 1 } }, { 0, {} },
    };
    for (const auto& c : cases) {
        m_folder->commits.clear();
        ASSERT_TRUE(m_reader.ImportIntoOeFolder(MessageFile(c.size), false)) << c.size;
        ASSERT_EQ(m_folder->commits.size(), 1u);
        EXPECT_EQ(m_folder->commits[0].pieces, c.pieces) << c.size;
        EXPECT_EQ(m_folder->commits[0].bytes, storetest::PatternBytes(c.size)) << c.size;
        EXPECT_EQ(m_folder->commits[0].flags, MSG_UNREAD);
    }
    EXPECT_EQ(m_folder->streamsAlive, 0);
}

TEST_F(OeImport, LostMessagesAreFlagged)
{
    // A true second argument marks the message lost: it commits with 0x800 rather than the 2 a
    // normal one gets.
    ASSERT_TRUE(m_reader.ImportIntoOeFolder(MessageFile(10), true));
    ASSERT_TRUE(m_reader.ImportIntoOeFolder(MessageFile(10), false));
    ASSERT_EQ(m_folder->commits.size(), 2u);
    EXPECT_EQ(m_folder->commits[0].flags, 0x800u);
    EXPECT_EQ(m_folder->commits[1].flags, 2u);
}

TEST_F(OeImport, TheLastWriteDecides)
{
    const struct
    {
        int size;
        std::set<int> failing;
        bool committed;
    } cases[] = {
        { 1000, { 0 }, true }, { 1536, { 0, 1 }, true }, { 1000, { 1 }, false }, { 1024, { 1 }, false }, { 300, { 0 }, false },
    };
    for (const auto& c : cases) {
        m_folder->commits.clear();
        m_folder->failWrites = c.failing;
        EXPECT_EQ(m_reader.ImportIntoOeFolder(MessageFile(c.size), false), c.committed) << c.size;
        EXPECT_EQ(m_folder->commits.size(), c.committed ? 1u : 0u) << c.size;
        EXPECT_EQ(m_folder->streamsAlive, 0) << "the stream is released either way";
    }
}

TEST_F(OeImport, FailuresAreReportedAndTheNextMessageGoesIn)
{
    m_folder->failCreate = true;
    EXPECT_FALSE(m_reader.ImportIntoOeFolder(MessageFile(100), false));
    m_folder->failCreate = false;
    // The create that failed above leaves nothing behind that would block this message.
    m_folder->commitResult = E_FAIL; // a failed commit is no success
    EXPECT_FALSE(m_reader.ImportIntoOeFolder(MessageFile(100), false));
    m_folder->commitResult = S_OK;
    EXPECT_TRUE(m_reader.ImportIntoOeFolder(MessageFile(100), false));
    EXPECT_EQ(m_folder->commits.size(), 1u);
}

TEST_F(OeImport, FilesThatCannotBeReadAreNotImported)
{
    const QString locked = MessageFile(10, "locked.eml");
    const int fd = ::open(QFile::encodeName(locked).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The exclusive lock is held through fd until the loop ends; the import must fail for it as
    // for a missing path and a directory.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const QString cases[] = { m_tmp.filePath("missing.eml"), m_tmp.path(), locked };
    for (const QString& path : cases)
        EXPECT_FALSE(m_reader.ImportIntoOeFolder(path, false)) << path.toStdString();
    ::close(fd);
    // No failure got as far as creating a stream.
    EXPECT_EQ(m_folder->streamsCreated, 0);

    CDbxReader noFolder(nullptr);
    EXPECT_FALSE(noFolder.ImportIntoOeFolder(MessageFile(10), false));
}

TEST_F(OeImport, OpenFolderFailureKeepsThePreviousFolder)
{
    QTemporaryDir storeDir;
    CMaildirStoreNamespace store;
    ASSERT_EQ(store.Initialize(storeDir.filePath("Maildir")), S_OK);
    const std::shared_ptr<IStoreFolder> before = m_reader.m_pOeFolder;
    // The empty store has no such folder, so the previous folder stays.
    m_reader.OpenOeFolder(store, 4711); // no such folder
    EXPECT_EQ(m_reader.m_pOeFolder, before);

    FixedNamespace unconfirmed;
    unconfirmed.folder = std::make_shared<RecordingFolder>();
    unconfirmed.failProperties = true;
    m_reader.OpenOeFolder(unconfirmed, 5);
    EXPECT_EQ(m_reader.m_pOeFolder, before);
    // OpenFolder succeeded but the properties did not: the reader keeps no reference to the folder
    // it was handed.
    EXPECT_EQ(unconfirmed.folder.use_count(), 1);

    unconfirmed.failProperties = false;
    m_reader.OpenOeFolder(unconfirmed, 5);
    EXPECT_EQ(m_reader.m_pOeFolder, unconfirmed.folder);

    CDbxReader fresh(nullptr);
    fresh.OpenOeFolder(store, 4711);
    // A reader that never opened a folder stays without one.
    EXPECT_FALSE(fresh.m_pOeFolder);
}

TEST(OeImportIntoMaildir, SavedFilesAreByteIdenticalAndFlagged)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    CMaildirStoreNamespace store;
    ASSERT_EQ(store.Initialize(tmp.filePath("Maildir")), S_OK);
    STOREFOLDERID id = 0;
    ASSERT_EQ(store.CreateFolder(0, "C:\\Mail\\Inbox.dbx", id), S_OK);
    CDbxReader reader(nullptr);
    reader.OpenOeFolder(store, id);
    ASSERT_TRUE(reader.m_pOeFolder);

    // The folder sits under a leading dot, its backslashes and dot written as a backslash and a
    // hex code.
    const QString dir = tmp.filePath("Maildir/.C:\\5cMail\\5cInbox\\2edbx");
    for (const auto& [size, deleted] : { std::pair(1000, false), std::pair(1024, true) }) {
        const QString file = tmp.filePath("message.eml");
        const QByteArray bytes = storetest::PatternBytes(size);
        ASSERT_TRUE(storetest::WriteFile(file, bytes));
        ASSERT_TRUE(reader.ImportIntoOeFolder(file, deleted));
        const QStringList cur = storetest::FilesIn(dir + "/cur");
        ASSERT_EQ(cur.size(), 1);
        // A normal message ends in ":2,", a lost one in ":2,FS".
        EXPECT_TRUE(cur[0].endsWith(deleted ? ":2,FS" : ":2,")) << cur[0].toStdString();
        EXPECT_EQ(storetest::ReadFile(dir + "/cur/" + cur[0]), bytes);
        // Removing the file leaves cur empty, so the next round again finds exactly one file.
        QFile::remove(dir + "/cur/" + cur[0]);
        EXPECT_TRUE(storetest::FilesIn(dir + "/tmp").isEmpty());
    }
}

} // namespace
