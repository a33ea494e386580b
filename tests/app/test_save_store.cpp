// The Save command into the mail store, end to end through the real main window; what it wrote
// is read back from the Maildir files and by Dovecot's imap.
#include "SaveFixture.h"
#include "platform/maildir/MaildirNames.h"
#include "support/DovecotImap.h"

#include <unistd.h>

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
        // IMAP names the folder in modified UTF-7.
        const QByteArray imapName = EncodeModifiedUtf7(name);
        QByteArray diagnostics;
        const QByteArray out = dovecot::RunImap(m_storeRoot,
                                                "a LIST \"\" \"*\"\r\nb SELECT " + dovecot::Quoted(QString::fromLatin1(imapName))
                                                    + "\r\nc FETCH 1:* (FLAGS BODY.PEEK[])\r\nd LOGOUT\r\n",
                                                &diagnostics);
        ASSERT_TRUE(out.contains("\r\nc OK")) << diagnostics.constData();
        EXPECT_TRUE(dovecot::ParseList(out).count(imapName)) << diagnostics.constData();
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
                            + "\" already exists in the mail store; no email of it was saved" }));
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

// Another program cuts a listed file while it is saved into the store: the listed emails the save
// did not reach count as not saved, and the advice, once followed, saves the file whole, where
// the same save again would find its store folder taken.
TEST_F(SaveStoreTest, AFileCutWhileSavedCountsTheListedEmailsNotReachedAndItsAdviceWorks)
{
    StartFrame();
    MarkOnly({ "basic" });
    const QString basic = FileItem("basic")->text(0);
    const QByteArray original = storetest::ReadFile(basic);
    List(FileItem("basic"));
    const int rows = Grid().GetRowCount();
    const STOREFOLDERID parent = MakeStoreFolder("Recovered");
    AnswerStore("Recovered");
    bool cut = false;
    WhenPumped([this] { return g_bBusy && m_frame->m_pReader && m_frame->m_pReader->m_strDbxPath.endsWith("basic.dbx")
                               && StoreMessageCount() >= 5; },
               [&] {
                   ASSERT_TRUE(QFile::resize(basic, original.size() / 3));
                   cut = true;
               });
    ASSERT_TRUE(Save());
    ASSERT_TRUE(cut);
    const int stored = int(ReadFolder(parent, basic).value_or(StoredMessages()).size());
    const QStringList messages = m_prompts.Messages();
    ASSERT_EQ(messages.size(), 1);
    const QRegularExpression text("^Some emails could not be saved:\n" + QRegularExpression::escape(basic)
                                  + ": the file was changed by another program while it was read; (\\d+) of the (\\d+) "
                                    "listed emails were saved(, 1 of them incomplete)?; once nothing writes to it, list "
                                    "it again and save it again: as \\.eml files, or into the mail store under a folder that has no "
                                    "folder of its name yet$");
    const QRegularExpressionMatch match = text.match(messages[0]);
    ASSERT_TRUE(match.hasMatch()) << messages[0].toStdString();
    EXPECT_EQ(match.captured(1).toInt(), stored);
    EXPECT_EQ(match.captured(2).toInt(), rows);
    EXPECT_LT(stored, rows);

    // Nothing writes to it any more; the user lists it to see what it holds, then follows the advice.
    ASSERT_TRUE(storetest::WriteFile(basic, original));
    List(FileItem("basic"));
    const STOREFOLDERID again = MakeStoreFolder("Again");
    m_prompts.shown.clear();
    AnswerStore("Again");
    ASSERT_TRUE(Save());
    AnswerEml(m_dest.path());
    ASSERT_TRUE(Save());
    EXPECT_EQ(m_prompts.Messages(), QStringList({ kComplete, kComplete }));
    EXPECT_EQ(ReadFolder(again, basic).value_or(StoredMessages()), Expected("basic"));
    savetest::ExpectEmlFolder(m_dest.filePath("BASIC.DBX"), "basic");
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

// Deep paths: a Russian user's profile on an old Windows disk mounted under media/, and made-up
// paths around the file system's limit on a folder directory's name (".Recovered.<path>").
class DeepPathSaveTest : public SaveStoreTest
{
protected:
    void BuildDrive() override
    {
        const QString drive = m_drive.filePath(QString::fromUtf8("media/андрей/Старый диск (C)"));
        QSettings().setValue(QStringLiteral("SystemDrive"), drive);
        const QString folder = MailFolder(drive, QString::fromUtf8("Андрей Владимирович"), frametest::kIdentity);
        m_inbox = Place("basic", folder + "/Inbox.dbx");
        m_sent = Place("deep-tree", folder + QString::fromUtf8("/Отправленные.dbx"));
    }

    // A copy of a sample at `path`, its folders made.
    QString Place(const QString& sample, const QString& path)
    {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
        EXPECT_TRUE(QFile::copy(testpaths::sampleDir() + "/" + sample + ".dbx", path)) << path.toStdString();
        Track(path);
        return QDir::toNativeSeparators(path);
    }

    // Marks the file items at `paths`, or every one.
    void MarkFiles(const std::optional<QStringList>& paths = std::nullopt)
    {
        for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
            if (IsFileItem(*it)) {
                const bool mark = !paths || paths->contains((*it)->text(0));
                CFolderTreeCtrl::SetCheck(*it, mark);
                CFolderTreeCtrl::SetBold(*it, mark);
            }
    }

    // The longest folder directory name: the file system's, at most 255 bytes.
    qsizetype NameMax() const
    {
        return std::min<qsizetype>(::pathconf(QFile::encodeName(m_storeDir.path()).constData(), _PC_NAME_MAX), 255);
    }

    // The length of the directory entry of the folder `name` under the folder kParent.
    static qsizetype EntrySize(const QString& name)
    {
        return 1 + EncodeFolderComponent(kParent).size() + 1 + EncodeFolderComponent(name).size();
    }

    static inline const QString kParent = QStringLiteral("Recovered");
    QString m_inbox;
    QString m_sent;
};

TEST_F(DeepPathSaveTest, NamesTooLongForTheFileSystemAreShortenedFromTheirStartMetAgainAsTheyAreAndDovecotServesThem)
{
    const qsizetype nameMax = NameMax();
    ASSERT_GT(nameMax, 100);
    const QString other = QDir::toNativeSeparators(m_other.path());
    // A folder of x that brings "<other>/<x...>/Inbox.dbx" to `size` bytes under the parent.
    const auto padded = [&](qsizetype size) {
        const qsizetype pad = size - EntrySize(other + "//Inbox.dbx");
        EXPECT_GT(pad, 0) << "the temporary folder's path is too long for this test";
        return other + '/' + QString(std::max<qsizetype>(pad, 1), u'x') + "/Inbox.dbx";
    };
    const QString profile = QString::fromUtf8("Копия диска от 12 марта 2009/Documents and Settings/Пётр Ильич/"
                                              "Local Settings/Application Data/Identities/")
                          + frametest::kIdentity + "/Microsoft/Outlook Express/Inbox.dbx";

    enum class Cut { None, AtAFolder, InTheFileName };
    struct Case
    {
        const char* label;
        QString path;
        const char* sample;
        Cut cut;
        bool numbered = false;
    };
    const std::vector<Case> cases {
        { "short", other + "/Mail/Inbox.dbx", "basic", Cut::None },
        { "exactly at the limit", padded(nameMax), "basic", Cut::None },
        { "one byte over", padded(nameMax + 1), "basic", Cut::AtAFolder },
        { "Cyrillic profile on an old disk", m_inbox, "basic", Cut::AtAFolder },
        { "Cyrillic file name in that profile", m_sent, "deep-tree", Cut::AtAFolder },
        { "250-byte file name", other + '/' + QString(246, u'n') + ".dbx", "basic", Cut::InTheFileName },
        { "250-byte Cyrillic file name", other + '/' + QString(123, QChar(0x0416)) + ".dbx", "basic", Cut::InTheFileName },
        { "a letter and 110 combining marks", other + "/Mail.dbx/a" + QString(110, QChar(0x0301)), "basic", Cut::InTheFileName },
        { "long path", other + "/a/" + profile, "basic", Cut::AtAFolder },
        { "long path that differs only in its start", other + "/b/" + profile, "basic", Cut::AtAFolder, true },
    };
    QStringList opened;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(EntrySize(c.path) > nameMax, c.cut != Cut::None) << c.path.toStdString();
        if (c.path != m_inbox && c.path != m_sent)
            opened << Place(c.sample, c.path);
    }
    ASSERT_EQ(EntrySize(cases[1].path), nameMax);
    ASSERT_EQ(QFileInfo(cases[5].path).fileName().toUtf8().size(), 250);
    ASSERT_EQ(QFileInfo(cases[6].path).fileName().toUtf8().size(), 250);
    ASSERT_EQ(QFileInfo(cases[7].path).fileName().toUtf8().size(), 221);
    const Case& longPath = cases[8];
    // Cut inside a file name of one-byte characters: as long as the room allows, to the byte.
    const Case& cutToTheByte = cases[5];

    StartFrame();
    m_prompts.openAnswers.push_back(opened);
    ASSERT_TRUE(m_frame->OnCommand(ID_FILE_OPEN_DBX));
    MarkFiles();
    const STOREFOLDERID parent = MakeStoreFolder(kParent);
    AnswerStore(kParent);
    // Every message arrives: the save's own check counts them per file, by the folder named for it.
    ASSERT_TRUE(Save());
    ASSERT_EQ(m_prompts.Messages(), QStringList({ kComplete }));

    // One folder per file, in the order they were saved; the names are unique and fit.
    const std::vector<StoreFolder> folders = StoreFolders(parent);
    ASSERT_EQ(folders.size(), cases.size());
    std::set<QString> names;
    std::map<QString, QString> nameOf;
    for (const StoreFolder& f : folders) {
        EXPECT_TRUE(names.insert(f.name).second) << f.name.toStdString();
        EXPECT_LE(QFileInfo(f.dir).fileName().toUtf8().size(), nameMax);
    }
    const QStringList marked = MarkedFiles();
    ASSERT_EQ(marked.size(), qsizetype(cases.size()));
    for (std::size_t i = 0; i < folders.size(); ++i)
        nameOf[marked[qsizetype(i)]] = folders[i].name;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = nameOf[c.path];
        SCOPED_TRACE(name.toStdString());
        if (c.cut == Cut::None) {
            EXPECT_EQ(name, c.path);
            continue;
        }
        ASSERT_TRUE(name.startsWith(kShortenedMark));
        QString end = name.mid(1);
        if (c.numbered) {
            EXPECT_TRUE(end.endsWith("/Inbox(1).dbx"));
            end.replace("Inbox(1).dbx", "Inbox.dbx");
            // Without the number it would be the name of the file of the same end saved before it.
            EXPECT_EQ(kShortenedMark + end, nameOf[longPath.path]);
        } else {
            EXPECT_TRUE(c.path.endsWith(end));
            // As much of the path's end as fits with room for a child left: one folder (or character)
            // more would not; at the path's start, more is the whole path, which does not fit.
            EXPECT_LE(EntrySize(name), nameMax - kRoomForChild);
            const qsizetype start = c.path.size() - end.size();
            const qsizetype longer = c.cut == Cut::AtAFolder ? c.path.lastIndexOf(u'/', start - 1) : start - 1;
            if (longer > 0) {
                EXPECT_GT(EntrySize(kShortenedMark + c.path.mid(longer)), nameMax - kRoomForChild);
            }
        }
        if (c.cut == Cut::AtAFolder)
            EXPECT_TRUE(end.startsWith('/'));
        else
            EXPECT_FALSE(end.contains('/'));
    }
    // The folders nearest to a profile's file stay.
    EXPECT_TRUE(nameOf[m_inbox].endsWith("/Microsoft/Outlook Express/Inbox.dbx"));

    // Saved again, every path meets its folder, shortened or not, and nothing is written twice.
    const int stored = StoreMessageCount();
    QStringList refused { "Some emails could not be saved:" };
    for (const QString& path : marked)
        refused << path + ": the folder \"" + path + "\" already exists in the mail store; no email of it was saved";
    m_prompts.shown.clear();
    AnswerStore(kParent);
    ASSERT_TRUE(Save());
    EXPECT_EQ(m_prompts.Messages(), QStringList({ refused.join('\n') }));
    EXPECT_EQ(StoreFolders(parent).size(), cases.size());
    EXPECT_EQ(StoreMessageCount(), stored);

    // A shortened folder takes a child: the path shortened to what the folder leaves.
    const auto shortened = std::find_if(folders.begin(), folders.end(),
                                        [&](const StoreFolder& f) { return f.name == nameOf[cutToTheByte.path]; });
    ASSERT_NE(shortened, folders.end());
    m_prompts.shown.clear();
    MarkFiles(QStringList { m_sent });
    AnswerStore(nameOf[cutToTheByte.path]);
    ASSERT_TRUE(Save());
    ASSERT_EQ(m_prompts.Messages(), QStringList({ kComplete }));
    const std::vector<StoreFolder> children = StoreFolders(shortened->id);
    ASSERT_EQ(children.size(), 1u);
    const QString child = children.front().name;
    EXPECT_TRUE(child.startsWith(kShortenedMark) && m_sent.endsWith(child.mid(1))) << child.toStdString();

    const QString unavailable = dovecot::Unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    for (const Case& c : cases)
        ExpectDovecotServes(kParent + '^' + nameOf[c.path], c.sample);
    ExpectDovecotServes(kParent + '^' + nameOf[cutToTheByte.path] + '^' + child, "deep-tree");
}

} // namespace
