// Processing a whole file: opening, the indexed pass, save ranges and stopping.
#include "CraftedMail.h"
#include "EngineFixture.h"
#include "QStringPrinter.h"
#include "engine/model/MailSelection.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <new>
#include <random>
#include <system_error>

using namespace dbxtest;

namespace {

class ProcessTest : public EngineTest
{
protected:
    // Three indexed messages, two lost ones (one of them deleted), one of each kind in between.
    QString Mixed()
    {
        DbxImageBuilder image;
        m_indexed.push_back(image.AddMessage(MailText("indexed 1"), Disposition::Indexed).blocks[0]);
        m_lost.push_back(image.AddMessage(MailText("lost 1"), Disposition::Lost).blocks[0]);
        m_indexed.push_back(image.AddMessage(MailText("indexed 2", 1500), Disposition::Indexed).blocks[0]);
        m_lost.push_back(image.AddMessage(MailText("deleted 1"), Disposition::Deleted).blocks[0]);
        m_indexed.push_back(image.AddMessage(MailText("indexed 3"), Disposition::Indexed).blocks[0]);
        image.BuildIndex();
        return Write(image);
    }

    std::vector<int> SavedFlags() const
    {
        std::vector<int> flags;
        for (const SavedMessage& s : m_rec.saved)
            flags.push_back(s.deleted);
        return flags;
    }

    std::vector<quint32> m_indexed;
    std::vector<quint32> m_lost;
};

TEST_F(ProcessTest, ListsIndexedThenLostMessages)
{
    const QString path = Mixed();
    ASSERT_TRUE(List(path + QDir::separator())); // a trailing separator is dropped
    EXPECT_EQ(m_reader->m_strDbxPath, path);
    EXPECT_EQ(RowKeys(), (std::vector<quint64>{m_indexed[0], m_indexed[1], m_indexed[2], m_lost[0], m_lost[1]}));
    ASSERT_FALSE(m_progress.positions.empty());
    EXPECT_EQ(m_progress.positions.front(), 0);
    EXPECT_EQ(m_progress.positions.back(), 100);
}

TEST_F(ProcessTest, FileHeldByAnotherOpenerIsNotProcessed)
{
    const QString path = Mixed();
    CDbxFile holder;
    ASSERT_TRUE(holder.Open(path));
    m_grid.AddRow(m_grid.CreateRow());
    EXPECT_FALSE(List(path));
    EXPECT_EQ(m_reader->GetLastError(), "Unable to open file...");
    EXPECT_EQ(m_grid.GetRowCount(), 0);
    EXPECT_TRUE(m_progress.positions.empty());

    NewReader();
    EXPECT_FALSE(List(m_tmp.filePath("missing.dbx")));
    EXPECT_EQ(m_reader->GetLastError(), "Unable to open file...");
}

TEST_F(ProcessTest, SaveRangesChooseTheMessages)
{
    struct Case
    {
        const char* name;
        int range;
        std::vector<int> flags; // deleted flag of each saved message, in order
    };
    const std::vector<Case> cases = {
        {"all", SAVERANGE_ALL, {0, 0, 0, 1, 1}},
        {"only lost", SAVERANGE_DELETED_ONLY, {1, 1}},
        {"only indexed", SAVERANGE_EXISTING_ONLY, {0, 0, 0}},
        {"chosen, whole file", SAVERANGE_SELECTED, {0, 0, 0, 1, 1}},
        {"unknown range", 7, {}},
    };
    const QString path = Mixed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewReader();
        ASSERT_TRUE(Save(path, c.range));
        EXPECT_EQ(SavedFlags(), c.flags);
        EXPECT_EQ(m_grid.GetRowCount(), 0);
    }
}

TEST_F(ProcessTest, DeletedOnlyRecordsIndexedChainsBeforeTheScan)
{
    const QString path = Mixed();
    ASSERT_TRUE(Save(path, SAVERANGE_DELETED_ONLY));
    for (quint32 first : m_indexed)
        EXPECT_TRUE(m_reader->IsBlockUsed(first));
    // No indexed message reappears as a lost one.
    EXPECT_EQ(SavedFlags(), (std::vector<int>{1, 1}));
}

TEST_F(ProcessTest, SelectedRangeSavesOnlyChosenMessagesOfAnUncheckedFile)
{
    const QString path = Mixed();
    CMailSelection selection;
    selection.Add(path.toLower(), m_indexed[1]);
    selection.Add(path, m_lost[1]);
    selection.Add(path + ".other", m_indexed[0]);
    ASSERT_TRUE(Save(path, SAVERANGE_SELECTED, &selection, false));
    ASSERT_EQ(SavedFlags(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(m_rec.saved[0].bytes.contains("indexed 2"));
    EXPECT_TRUE(m_rec.saved[1].bytes.contains("deleted 1"));

    // A file with nothing chosen and no whole-file mark saves nothing at all.
    NewReader();
    CMailSelection none;
    ASSERT_TRUE(Save(path, SAVERANGE_SELECTED, &none, false));
    EXPECT_TRUE(m_rec.saved.empty());
}

TEST_F(ProcessTest, StopWhileTheThirdOfTenIsReadFinishesItAndSkipsTheRest)
{
    DbxImageBuilder image;
    std::vector<quint32> keys;
    for (int i = 0; i < 10; ++i)
        keys.push_back(image.AddMessage(MailText(QString("indexed %1").arg(i)), Disposition::Indexed).blocks[0]);
    image.AddMessage(MailText("lost"), Disposition::Lost);
    image.BuildIndex();
    const QString path = Write(image);
    // The stop comes while the third message's chain is read.
    m_rec.onPump = [&](CallbackRecorder& r) {
        if (HasReached(*r.reader, keys[2]))
            r.reader->m_bAbort = true;
    };
    EXPECT_FALSE(Save(path, SAVERANGE_ALL));
    ASSERT_EQ(m_rec.saved.size(), 3u);
    EXPECT_TRUE(m_rec.saved[2].bytes.contains("Subject: indexed 2\r\n"));
    EXPECT_EQ(m_reader->GetLastError(), "User aborted process");
    EXPECT_FALSE(m_status.texts.contains("Finding lost emails ..."));
}

TEST_F(ProcessTest, StopDuringTheScanListsNoLostMessage)
{
    const QString path = Mixed();
    int rowsBeforeScan = -1;
    m_rec.onPump = [&](CallbackRecorder& r) {
        if (m_status.texts.contains("Finding lost emails ...") && rowsBeforeScan < 0) {
            rowsBeforeScan = m_grid.GetRowCount();
            r.reader->m_bAbort = true;
        }
    };
    EXPECT_FALSE(List(path));
    EXPECT_EQ(rowsBeforeScan, 3);
    EXPECT_EQ(m_grid.GetRowCount(), 3);
    EXPECT_EQ(m_reader->GetLastError(), "User aborted process");
}

TEST_F(ProcessTest, StopDuringTheRebuildKeepsWhatWasListed)
{
    const QString path = Mixed();
    // The stop comes while the first lost message is read.
    m_rec.onPump = [&](CallbackRecorder& r) {
        if (HasReached(*r.reader, m_lost[0]) && m_status.texts.contains("Finding lost emails ..."))
            r.reader->m_bAbort = true;
    };
    EXPECT_FALSE(List(path));
    EXPECT_EQ(RowKeys(), (std::vector<quint64>{m_indexed[0], m_indexed[1], m_indexed[2], m_lost[0]}));
}

} // namespace

namespace {

// Whatever the bytes, processing ends and lists only what decodes to a message.
TEST_F(ProcessTest, ArbitraryBytesEndPromptly)
{
    std::mt19937 random(7);
    for (int size : {0, 1, 4, 15, 16, 17, 100, 9403, 9404, 200000}) {
        SCOPED_TRACE(size);
        NewReader();
        QByteArray bytes(size, '\0');
        for (char& c : bytes)
            c = char(random());
        if (size >= 0x100) {
            bytes.replace(0xC4, 4, QByteArray("\xFF\xFF\xFF\xFF", 4)); // a count that lies
            bytes.replace(0xE4, 4, QByteArray("\x10\x00\x00\x00", 4));
        }
        QFile file(m_tmp.filePath("random.dbx"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_TRUE(List(file.fileName()));
        NewReader();
        EXPECT_TRUE(Save(file.fileName(), SAVERANGE_ALL));
    }
}

} // namespace

namespace {

// A disk that fails on some sectors: whatever can be read is listed and saved, both passes run,
// and the run says that it is not complete.
TEST_F(ProcessTest, ReadErrorsKeepTheRestAndFailTheRun)
{
    DbxImageBuilder image;
    const AddedMessage first = image.AddMessage(MailText("indexed 1"), Disposition::Indexed);
    const AddedMessage lost = image.AddMessage(MailText("lost 1"), Disposition::Lost);
    const AddedMessage broken = image.AddMessage(MailText("indexed 2", 1500), Disposition::Indexed);
    image.Resize(image.Size() + 1024); // the record's disk sector holds no other block header
    const AddedMessage deleted = image.AddMessage(MailText("deleted 1"), Disposition::Deleted);
    const AddedMessage last = image.AddMessage(MailText("indexed 3"), Disposition::Indexed);
    image.BuildIndex();
    const QString path = Write(image);
    ASSERT_GE(broken.blocks.size(), 3u);

    struct Case
    {
        const char* name;
        quint64 begin, end; // reads touching [begin, end) fail
        std::vector<quint32> listed;
        std::vector<quint32> missing;
    };
    const quint32 all[] = {first.blocks[0], broken.blocks[0], last.blocks[0], lost.blocks[0], deleted.blocks[0]};
    const std::vector<Case> cases = {
        {"no failure", 0, 0, {all, all + 5}, {}},
        // The message is kept as far as it could be read.
        {"a middle block of an indexed chain", broken.blocks[1], broken.blocks[1] + 16, {all, all + 5}, {}},
        {"the first block of an indexed chain", broken.blocks[0], broken.blocks[0] + 16,
         {first.blocks[0], last.blocks[0], lost.blocks[0], deleted.blocks[0]}, {broken.blocks[0]}},
        // The indexed pass goes on past the record; its chain is found by the scan, as a lost message.
        {"an index record", broken.record, broken.record + 1, {all, all + 5}, {}},
        {"the only block of a lost message", lost.blocks[0], lost.blocks[0] + 16,
         {first.blocks[0], broken.blocks[0], last.blocks[0], deleted.blocks[0]}, {lost.blocks[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool failing = c.end > c.begin;
        const QString error = failing ? QStringLiteral("Some parts of the file could not be read") : QString();

        NewReader();
        m_reader->m_file.SetFailingRange(c.begin, c.end);
        EXPECT_EQ(List(path), !failing);
        EXPECT_EQ(m_reader->GetLastError(), error);
        const std::vector<quint64> keys = RowKeys();
        for (quint32 key : c.listed)
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
        for (quint32 key : c.missing)
            EXPECT_EQ(std::find(keys.begin(), keys.end(), key), keys.end()) << key;

        // A save keeps exactly what the listing shows.
        NewReader();
        m_reader->m_file.SetFailingRange(c.begin, c.end);
        EXPECT_EQ(Save(path, SAVERANGE_ALL), !failing);
        EXPECT_EQ(m_reader->GetLastError(), error);
        ASSERT_EQ(m_rec.saved.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Only the message cut by the failing block is incomplete, and it holds what came before it.
            const bool cut = keys[i] == broken.blocks[0] && c.begin == broken.blocks[1];
            EXPECT_EQ(m_rec.saved[i].incomplete, cut) << keys[i];
            if (cut) {
                EXPECT_EQ(m_rec.saved[i].bytes.size(), 512);
                EXPECT_EQ(m_rec.saved[i].bytes, MailText("indexed 2", 1500).left(m_rec.saved[i].bytes.size()));
            }
        }
    }
}

} // namespace

namespace {

// Memory that cannot be had or a thread that cannot start in the lost-message pass ends that
// pass only: every message handed out before it is still output, in order, and the run ends
// normally, saying that it is not complete. Thrown from the pump, which the pass calls at every
// step. The same error again while those messages are output ends the run: those output so far
// stay, the rest are dropped with their message files, and the run says the same.
TEST_F(ProcessTest, AnErrorInTheLostPassKeepsWhatItHandedOut)
{
    DbxImageBuilder image;
    std::vector<quint64> indexed, lost;
    for (int i = 0; i < 3; ++i)
        indexed.push_back(image.AddMessage(MailText(QString("indexed %1").arg(i)), Disposition::Indexed).blocks[0]);
    lost.push_back(image.AddMessage(MailText("lost 0"), Disposition::Lost).blocks[0]);
    // Still being decoded when the next one is reached (nested parts take the parser a while).
    lost.push_back(image.AddMessage(NestedMultipartMail(900, 100000), Disposition::Lost).blocks[0]);
    lost.push_back(image.AddMessage(MailText("lost 2"), Disposition::Lost).blocks[0]);
    image.BuildIndex();
    const QString path = Write(image);

    const auto scanning = [this] { return m_status.texts.contains("Finding lost emails ..."); };
    struct Case
    {
        const char* name;
        std::function<bool(const CDbxReader&)> throwNow;
        std::size_t lostOutput;
        bool again; // at every pump after the first error: lostOutput is then the most output
    };
    const std::vector<Case> cases = {
        {"during the scan", [&](const CDbxReader&) { return scanning(); }, 0, false},
        {"in the rebuild, the message before still decoded",
         [&](const CDbxReader& r) { return HasReached(r, lost[2]); }, 2, false},
        {"in the rebuild, and again while what it handed out is output",
         [&](const CDbxReader& r) { return HasReached(r, lost[2]); }, 2, true},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> errors = {
        {"bad_alloc", [] { throw std::bad_alloc(); }},
        {"thread cannot start",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }},
    };
    for (const bool save : {false, true}) {
        for (const Case& c : cases) {
            for (const auto& error : errors) {
                SCOPED_TRACE(std::string(save ? "save, " : "list, ") + c.name + ", " + error.first);
                const std::function<void()>& raise = error.second;
                NewReader();
                m_status.texts.clear();
                int thrown = 0;
                m_rec.onPump = [&](CallbackRecorder& r) {
                    if ((thrown == 0 && c.throwNow(*r.reader)) || (thrown > 0 && c.again)) {
                        ++thrown;
                        raise();
                    }
                };
                bool processed = true;
                EXPECT_NO_THROW(processed = save ? Save(path, SAVERANGE_ALL) : List(path));
                EXPECT_EQ(thrown, c.again ? 2 : 1);
                EXPECT_FALSE(processed);
                EXPECT_EQ(m_reader->GetLastError(), "Some parts of the file could not be read");
                std::vector<quint64> expected = indexed;
                expected.insert(expected.end(), lost.begin(), lost.begin() + std::ptrdiff_t(c.lostOutput));
                if (c.again) {
                    // The pump that follows the first of them throws, or the one while it is
                    // still decoded.
                    const std::size_t output = save ? m_rec.saved.size() : std::size_t(m_grid.GetRowCount());
                    ASSERT_GE(output, indexed.size());
                    ASSERT_LE(output, indexed.size() + 1);
                    expected.resize(output);
                }
                if (save) {
                    ASSERT_EQ(m_rec.saved.size(), expected.size());
                    for (std::size_t i = 0; i < expected.size(); ++i)
                        EXPECT_EQ(m_rec.saved[i].deleted, i < indexed.size() ? 0 : 1) << i;
                    EXPECT_TRUE(m_rec.saved.back().bytes.startsWith(
                        expected.back() == lost[1] ? QByteArray("From: Mallory") : QByteArray("From: Alice")));
                    EXPECT_FALSE(m_rec.saved.back().incomplete);
                } else {
                    EXPECT_EQ(RowKeys(), expected);
                }
                EXPECT_EQ(QDir(m_tmp.path()).entryList({"part*"}, QDir::Files), QStringList());
            }
        }
    }
}

} // namespace
