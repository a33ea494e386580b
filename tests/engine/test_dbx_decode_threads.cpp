// Messages are decoded on worker threads: the grid and the save still get them in file order,
// a stop outputs what was read before it, and nothing is left behind in the temporary folder.
#include "EngineFixture.h"
#include "Sanitizers.h"
#include "Watchdog.h"
#include "engine/dbx/DecodeQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <system_error>
#include <sys/resource.h>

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
    int m_usedAtScan = -1;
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
        EXPECT_EQ(QFileInfo(m_rec.saved[i].path).absolutePath(), QDir(m_tmp.path()).absolutePath());
    }
    // Each message file went once its callback returned: nothing of the save stays behind.
    EXPECT_EQ(TempFiles(), QStringList{});
}

// A save callback that takes the message files: each stays the taker's after the callback, and
// goes when the taker lets it go.
struct FileTaker
{
    CDbxReader* reader = nullptr;
    std::vector<CMessageFile> files;
    static void Save(void* user, int)
    {
        auto* taker = static_cast<FileTaker*>(user);
        taker->files.push_back(taker->reader->TakeMessageFile());
    }
};

TEST_F(DecodeThreadsTest, ATakenMessageFileIsTheTakersUntilItLetsItGo)
{
    const QString path = Many(20);
    FileTaker taker;
    taker.reader = m_reader.get();
    m_reader->m_pfnPump = nullptr;
    m_reader->m_pfnSave = &FileTaker::Save;
    m_reader->m_pCallbackUser = &taker;
    ASSERT_TRUE(Save(path, SAVERANGE_ALL));
    ASSERT_EQ(taker.files.size(), 20u);
    for (std::size_t i = 0; i < taker.files.size(); ++i) {
        SCOPED_TRACE(i);
        QFile file(taker.files[i].Path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(QString("Subject: message %1\r\n").arg(i).toUtf8()));
    }
    EXPECT_EQ(TempFiles().size(), 20);
    taker.files.clear();
    EXPECT_EQ(TempFiles(), QStringList{});
}

// A stop finishes the message being read and outputs, in order, every message read before it;
// nothing after it. "Read" is what the engine had taken from the file when the stop came: the
// messages whose first block it had reached.
TEST_F(DecodeThreadsTest, AStopOutputsExactlyTheMessagesReadBeforeIt)
{
    const QString path = Many(60);
    const std::vector<quint64> all = Expected();
    const auto scanning = [this] { return m_status.texts.contains("Finding lost emails ..."); };
    struct Case
    {
        const char* name;
        bool save;
        std::function<bool(const CDbxReader&)> stopNow;
        bool lostPass; // where the stop lands
    };
    const auto atPump = [this](int n) { return [this, n](const CDbxReader&) { return m_rec.pumps >= n; }; };
    const auto reading = [](quint32 key) { return [key](const CDbxReader& r) { return HasReached(r, key); }; };
    const auto inRebuild = [this, scanning](int blocks) {
        return [this, scanning, blocks](const CDbxReader& r) {
            if (!scanning())
                return false;
            if (m_usedAtScan < 0)
                m_usedAtScan = int(r.UsedBlocks().size());
            return int(r.UsedBlocks().size()) >= m_usedAtScan + blocks;
        };
    };
    std::vector<Case> cases;
    for (bool save : {false, true}) {
        cases.push_back({"first pump", save, atPump(1), false});
        cases.push_back({"inside the first large message", save, atPump(100), false});
        cases.push_back({"while a large indexed message is read", save, reading(m_indexed[20]), false});
        cases.push_back({"while the last indexed message is read", save, reading(m_indexed.back()), false});
        cases.push_back({"during the scan", save, [scanning](const CDbxReader&) { return scanning(); }, true});
        cases.push_back({"early in the rebuild", save, inRebuild(1), true});
        cases.push_back({"late in the rebuild", save, inRebuild(2000), true});
        cases.push_back({"while the last lost message is read", save, reading(m_lost.back()), true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.save ? "save, " : "list, ") + c.name);
        NewReader();
        m_status.texts.clear();
        m_usedAtScan = -1;
        std::vector<quint64> read; // the messages read when the stop came, in file order
        bool stopInLostPass = false;
        m_rec.onPump = [&](CallbackRecorder& r) {
            if (r.reader->m_bAbort || !c.stopNow(*r.reader))
                return;
            r.reader->m_bAbort = true;
            stopInLostPass = scanning();
            for (quint64 key : all)
                if (HasReached(*r.reader, key))
                    read.push_back(key);
        };
        EXPECT_FALSE(c.save ? Save(path, SAVERANGE_ALL) : List(path));
        EXPECT_EQ(m_reader->GetLastError(), "User aborted process");
        EXPECT_EQ(stopInLostPass, c.lostPass);
        // Read messages are a prefix of the file order: nothing is skipped before the stop.
        ASSERT_LE(read.size(), all.size());
        EXPECT_EQ(read, std::vector<quint64>(all.begin(), all.begin() + std::ptrdiff_t(read.size())));
        if (c.save) {
            std::vector<quint64> saved;
            for (const SavedMessage& m : m_rec.saved) {
                const int at = m.bytes.indexOf("Subject: message ");
                ASSERT_GE(at, 0);
                saved.push_back(all.at(std::size_t(m.bytes.mid(at + 17, 3).split('\r').front().toInt())));
            }
            EXPECT_EQ(saved, read);
        } else {
            EXPECT_EQ(RowKeys(), read);
        }
        EXPECT_EQ(TempFiles(), QStringList{});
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

// A scattered chain's block list takes an entry a block, and a damaged index may name the same
// long chain hundreds of times: the lists waiting to be followed bound what is handed out too,
// while one chain always goes, whatever the size of its list.
TEST(DecodeQueue, BlockListsOfScatteredChainsBoundWhatIsHandedOut)
{
    const auto scattered = [](quint32 blocks) {
        DecodedChain chain;
        for (quint32 k = 0; k < blocks; ++k)
            chain.layout.Add(0x24BC + k * 528, 511);
        return chain;
    };
    CDecodeQueue queue(3, [](DecodedChain&) {});
    int handedOut = 0;
    while (!queue.IsFull() && handedOut < 40) {
        queue.Submit(scattered(200'000));
        ++handedOut;
    }
    EXPECT_TRUE(queue.IsFull()) << "40 block lists of 200,000 blocks wait";
    EXPECT_GT(handedOut, 1);
    EXPECT_LT(handedOut, 10);
    while (!queue.IsEmpty())
        ASSERT_TRUE(queue.TakeOldest(std::chrono::milliseconds(60000)));
    EXPECT_FALSE(queue.IsFull());

    queue.Submit(scattered(3'000'000));
    EXPECT_TRUE(queue.IsFull());
    ASSERT_TRUE(queue.TakeOldest(std::chrono::milliseconds(60000)));
    EXPECT_FALSE(queue.IsFull());
}

// A decoding thread that cannot start (the address space is used up) fails the queue's making
// with an error the run handles; the threads that did start are ended, not left running.
TEST(DecodeQueue, AThreadThatCannotStartLeavesNoneRunning)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers reserve address space of their own";
    ExpectEndsWithin(60, [] {
        QFile statm("/proc/self/statm");
        ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
        const rlim_t used = rlim_t(statm.readAll().split(' ').front().toULongLong()) * rlim_t(::sysconf(_SC_PAGESIZE));
        // Room for one thread's stack, not for a second.
        rlimit limit {};
        ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
        limit.rlim_cur = used + (12u << 20);
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
        int ran = 0;
        EXPECT_THROW(CDecodeQueue(6, [&ran](DecodedChain&) { ++ran; }), std::system_error);
        EXPECT_EQ(ran, 0);
    });
}

} // namespace
