// The Save command into the mail store, end to end through the real main window; what it wrote
// is read back from the Maildir files and by Dovecot's imap.
#include "SaveFixture.h"
#include "support/DovecotImap.h"

namespace {

using savetest::kComplete;

// The messages of one store folder as (bytes, lost) pairs, sorted; from the Maildir files.
using StoredMessages = std::multiset<std::pair<QByteArray, bool>>;

StoredMessages Expected(const QString& sample)
{
    StoredMessages out;
    for (const SavedMessage& m : savetest::EngineSave(sample))
        out.insert({ m.bytes, m.deleted != 0 });
    return out;
}

class SaveStoreTest : public savetest::SaveTest
{
protected:
    // The store folder named `name` under `parent`, read from its directory.
    std::optional<StoredMessages> ReadFolder(STOREFOLDERID parent, const QString& name)
    {
        CMaildirStoreNamespace store;
        EXPECT_EQ(store.Initialize(m_storeRoot), S_OK);
        FOLDERPROPS props;
        HENUMSTORE handle = 0;
        std::optional<STOREFOLDERID> id;
        for (HRESULT hr = store.GetFirstSubFolder(parent, props, handle); hr == S_OK;
             hr = store.GetNextSubFolder(handle, props))
            if (props.szName == name)
                id = props.dwFolderId;
        store.GetSubFolderClose(handle);
        if (!id)
            return std::nullopt;
        const QString dir = store.FolderPath(*id).value_or(QString());
        StoredMessages out;
        for (const QString& file : QDir(dir + "/cur").entryList(QDir::Files)) {
            const QString flags = file.section(":2,", 1);
            EXPECT_TRUE(flags.isEmpty() || flags == "FS") << file.toStdString();
            out.insert({ storetest::ReadFile(dir + "/cur/" + file), flags == "FS" });
        }
        EXPECT_TRUE(QDir(dir + "/new").isEmpty());
        EXPECT_TRUE(QDir(dir + "/tmp").isEmpty());
        return out;
    }

    // Dovecot lists the store folder `name` (its full name, '^' between levels) and fetches
    // exactly the sample's messages from it, lost ones flagged and seen.
    void ExpectDovecotServes(const QString& name, const char* sample)
    {
        SCOPED_TRACE(name.toStdString());
        QByteArray diagnostics;
        const QByteArray out = dovecot::RunImap(m_storeRoot,
                                                "a LIST \"\" \"*\"\r\nb SELECT " + dovecot::Quoted(name)
                                                    + "\r\nc FETCH 1:* (FLAGS BODY.PEEK[])\r\nd LOGOUT\r\n",
                                                &diagnostics);
        ASSERT_TRUE(out.contains("\r\nc OK")) << diagnostics.constData();
        EXPECT_TRUE(dovecot::ParseList(out).count(name.toUtf8())) << diagnostics.constData();
        StoredMessages fetched;
        for (const dovecot::Fetched& m : dovecot::ParseFetch(out)) {
            const bool lost = m.flags.contains("\\Flagged") && m.flags.contains("\\Seen");
            EXPECT_TRUE(lost || (!m.flags.contains("\\Flagged") && !m.flags.contains("\\Seen"))) << m.flags.constData();
            fetched.insert({ m.body, lost });
        }
        EXPECT_EQ(fetched, Expected(sample));
    }

    // Every message in the whole store.
    int StoreMessageCount() const
    {
        int count = 0;
        QDirIterator it(m_storeRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            count += it.next().contains("/cur/") ? 1 : 0;
        return count;
    }
};

TEST_F(SaveStoreTest, EveryMessageLandsInAFolderNamedByTheFilesPathAndDovecotReadsIt)
{
    StartFrame();
    MarkOnly({ "basic", "deep-tree" });
    const STOREFOLDERID parent = MakeStoreFolder("Recovered");
    AnswerStore("Recovered");
    ASSERT_TRUE(Save());
    EXPECT_EQ(m_prompts.Messages(), QStringList({ kComplete }));
    EXPECT_EQ(PreviewText(), kComplete);
    EXPECT_EQ(m_frame->m_pStoreNamespace, nullptr);
    ASSERT_NE(m_frame->m_pReader, nullptr);
    EXPECT_EQ(m_frame->m_pReader->m_pOeFolder, nullptr);

    for (const char* sample : { "basic", "deep-tree" }) {
        SCOPED_TRACE(sample);
        const QString path = FileItem(sample)->text(0);
        const auto stored = ReadFolder(parent, path);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, Expected(sample));
    }

    const QString unavailable = dovecot::Unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    for (const char* sample : { "basic", "deep-tree" })
        ExpectDovecotServes("Recovered^" + FileItem(sample)->text(0), sample);
}

TEST_F(SaveStoreTest, NewEmptyStoreTakesTheSaveAtItsTopAndDovecotServesIt)
{
    // A first save into a store that does not exist yet: its root is the one place to choose.
    ASSERT_FALSE(QFileInfo::exists(m_storeRoot));
    StartFrame();
    MarkOnly({ "basic" });
    AnswerStore(COeFolderSelectDlg::RootName(m_storeRoot));
    ASSERT_TRUE(Save());
    EXPECT_EQ(m_prompts.Messages(), QStringList({ kComplete }));
    const QString path = FileItem("basic")->text(0);
    EXPECT_EQ(ReadFolder(FOLDERID_ROOT, path).value_or(StoredMessages()), Expected("basic"));

    const QString unavailable = dovecot::Unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    ExpectDovecotServes(path, "basic");
}

TEST_F(SaveStoreTest, ARefusedFolderNameSendsNoMessageElsewhereAndIsReported)
{
    StartFrame();
    MarkOnly({ "basic" });
    const STOREFOLDERID parent = MakeStoreFolder("Recovered");
    AnswerStore("Recovered");
    ASSERT_TRUE(Save());
    const int afterFirst = StoreMessageCount();
    ASSERT_GT(afterFirst, 0);

    // The store refuses a second folder of the same name under the same parent.
    m_prompts.shown.clear();
    AnswerStore("Recovered");
    ASSERT_TRUE(Save());
    const QString path = FileItem("basic")->text(0);
    EXPECT_EQ(m_prompts.Messages(),
              QStringList({ "Some emails could not be saved:\n" + path + ": the folder \"" + path
                            + "\" could not be created; no email of it was saved" }));
    EXPECT_EQ(StoreMessageCount(), afterFirst);
    EXPECT_EQ(ReadFolder(parent, path).value_or(StoredMessages()), Expected("basic"));
}

TEST_F(SaveStoreTest, FolderRemovedMidSaveCountsTheMessagesThatDidNotArrive)
{
    StartFrame();
    MarkOnly({ "basic", "deep-tree" });
    MakeStoreFolder("Recovered");
    AnswerStore("Recovered");
    // basic's store folder disappears once a few of its messages are in.
    int storedBeforeRemoval = -1;
    WhenPumped([this] { return g_bBusy && m_frame->m_pReader && m_frame->m_pReader->m_strDbxPath.endsWith("basic.dbx")
                               && StoreMessageCount() >= 5; },
               [&] {
                   storedBeforeRemoval = StoreMessageCount();
                   RemovedByTest(FileItem("basic")->text(0), storedBeforeRemoval);
                   QDirIterator it(m_storeRoot, { "*basic*" }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
                   while (it.hasNext())
                       QDir(it.next()).removeRecursively();
               });
    ASSERT_TRUE(Save());
    ASSERT_GE(storedBeforeRemoval, 5);
    const int total = int(savetest::EngineSave("basic").size());
    EXPECT_EQ(m_prompts.Messages(),
              QStringList({ QStringLiteral("Some emails could not be saved:\n%1: %2 of %3 emails could not be saved")
                                .arg(FileItem("basic")->text(0))
                                .arg(total - storedBeforeRemoval)
                                .arg(total) }));
}

TEST_F(SaveStoreTest, StoreThatCannotBeOpenedEndsTheSaveBeforeAnythingChanges)
{
    StartFrame();
    MarkOnly({ "basic" });
    MakeStoreFolder("Recovered");
    List(FileItem("basic"));
    const int rows = Grid().GetRowCount();
    ASSERT_GT(rows, 0);
    // The store root becomes a plain file after the chooser listed it.
    AnswerStore("Recovered", [this] {
        QDir(m_storeRoot).removeRecursively();
        storetest::WriteFile(m_storeRoot, "not a store");
    });
    ASSERT_TRUE(Save());
    EXPECT_EQ(m_prompts.Messages(), QStringList({ "Some problem occur while saving" }));
    EXPECT_EQ(Grid().GetRowCount(), rows);
    EXPECT_TRUE(Tree().isEnabled());
    EXPECT_TRUE(GridCtrl().isEnabled());
    EXPECT_TRUE(m_frame->m_pProgressDlg->IsHidePending());
    EXPECT_FALSE(g_bBusy);
}

} // namespace
