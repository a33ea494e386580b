// The folder tree as the identity scan builds it at start-up, and the Open command.
#include "FrameFixture.h"
#include "app/IdentityScan.h"
#include "app/NetworkPath.h"

#include <QStorageInfo>

using namespace frametest;

namespace {

// The exact text the Open command shows when a chosen path is on a network. Messages() is compared
// as whole strings, so the carriage return, the line break and the trailing space must match.
const QString kNetworkWarning = QStringLiteral(
    "You are selecting the file from network. \r\nIt's advisable to copy the file to local computer for better "
    "saving results ");

// Collects the column-0 texts of the top-level items in display order, so a whole tree level can
// be checked against one expected list.
QStringList TopLevelTexts(const QTreeWidget& tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << tree.topLevelItem(i)->text(0);
    return texts;
}

// Gives the same list for an item's direct children only; grandchildren are not included.
QStringList ChildTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

// The folder's entries in the order the file system lists them.
QStringList Unsorted(const QString& folder, QDir::Filters filters, const QStringList& mask = {})
{
    // NoDotAndDotDot keeps "." and ".." out of the list. QDir::Unsorted keeps the file system's
    // own order, which the scan is expected to follow when it inserts items. With an empty mask,
    // every entry that matches the filters is listed.
    return QDir(folder).entryList(mask, filters | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// Holds the five marks of a tree item in the order ExpectMarks checks them, so brace initialisers
// must follow this field order. data is the int stored under Qt::UserRole in column 0.
struct ItemMarks
{
    int image;
    bool checked;
    bool bold;
    bool expanded;
    int data;
};

// Uses EXPECT rather than ASSERT, so every wrong mark of the item is reported and not only the
// first. The trace adds the item's text to each failure message.
void ExpectMarks(const QTreeWidgetItem* item, const ItemMarks& want)
{
    SCOPED_TRACE(qPrintable(item->text(0)));
    EXPECT_EQ(CFolderTreeCtrl::GetItemImage(item), want.image);
    EXPECT_EQ(CFolderTreeCtrl::GetCheck(item), want.checked);
    EXPECT_EQ(CFolderTreeCtrl::IsBold(item), want.bold);
    EXPECT_EQ(item->isExpanded(), want.expanded);
    EXPECT_EQ(item->data(0, Qt::UserRole).toInt(), want.data);
}

class IdentityScanTest : public FrameTest
{
protected:
    // Builds the drive before StartFrame runs the scan, so everything the scan should find or skip
    // has to exist by the end of this method.
    void BuildDrive() override
    {
        // Three samples under the same user and identity give that identity three .dbx files; the
        // next line gives a second identity of the same user one file.
        for (const char* name : {"basic", "deep-tree", "varied"})
            AddSample(kUser, kIdentity, QString::fromLatin1(name));
        AddSample(kUser, "{second}", "basic");
        // An identity without an Outlook Express folder: its user shows, without children.
        QDir().mkpath(m_drive.filePath("Documents and Settings/bob/Local Settings/Application Data/Identities/{x}"));
        // A profile without identities shows nothing.
        QDir().mkpath(m_drive.filePath("Documents and Settings/carol/Desktop"));
        // Files that are not .dbx files, and a folder that looks like one.
        const QString mail = MailFolder(m_drive.path(), kUser, kIdentity);
        // Opening the file for writing creates it empty. Its name has no .dbx, so no item may
        // appear for it.
        QFile(mail + "/folders.txt").open(QIODevice::WriteOnly);
        // This is a folder whose name ends in .dbx. The QDir::Files filter in the expectations
        // leaves it out, so the scan must not list it either.
        QDir().mkpath(mail + "/trap.dbx");
    }
};

TEST_F(IdentityScanTest, TreeHoldsEveryIdentityFileUnderItsUserExpandedAndMarked)
{
    StartFrame();
    CFolderTreeCtrl& tree = Tree();
    // All users hang under a single root item, so the tree has exactly one top-level item.
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_EQ(root->text(0), "Outlook Express");
    ExpectMarks(root, {kImageScanRoot, true, false, true, 0});

    const QString profiles = m_drive.filePath("Documents and Settings");
    QStringList users;
    // The expected users are the profile folders in file-system order, minus carol, whose profile
    // has no Identities folder. bob stays, because his identity folder exists even though it holds
    // no mail.
    for (const QString& user : Unsorted(profiles, QDir::Dirs))
        if (user != "carol")
            users << user;
    EXPECT_EQ(ChildTexts(root), users);

    for (int u = 0; u < root->childCount(); ++u) {
        QTreeWidgetItem* user = root->child(u);
        const bool bob = user->text(0) == "bob";
        // Every user item is checked and not bold. Only bob's item is collapsed, since he has no
        // children to show.
        ExpectMarks(user, {kImageUser, true, false, !bob, 0});
        if (bob) {
            EXPECT_EQ(user->childCount(), 0);
            continue;
        }
        // The expected identity items are alice's identity folders, in file-system order.
        const QString ids = profiles + "/alice/Local Settings/Application Data/Identities";
        EXPECT_EQ(ChildTexts(user), Unsorted(ids, QDir::Dirs));
        for (int i = 0; i < user->childCount(); ++i) {
            QTreeWidgetItem* identity = user->child(i);
            ExpectMarks(identity, {kImageIdentity, true, false, true, 0});
            const QString mail = MailFolder(m_drive.path(), "alice", identity->text(0));
            QStringList paths;
            // Each expected file item is the full path of a *.dbx file in the identity's mail
            // folder, written with native separators. folders.txt is dropped by the mask and
            // trap.dbx by QDir::Files.
            for (const QString& name : Unsorted(mail, QDir::Files, {"*.dbx"}))
                paths << QDir::toNativeSeparators(mail + "/" + name);
            EXPECT_EQ(ChildTexts(identity), paths);
            for (int f = 0; f < identity->childCount(); ++f) {
                // Scanned files carry data 0, which tells them apart from files added through
                // Open; those carry kOpenedFileItemData.
                ExpectMarks(identity->child(f), {kImageScannedFile, true, true, false, 0});
                EXPECT_TRUE(IsFileItem(identity->child(f)));
                EXPECT_TRUE(QFileInfo(identity->child(f)->text(0)).isFile());
            }
        }
    }
    // Only file items report as files: neither the root nor a user item does.
    EXPECT_FALSE(IsFileItem(root));
    EXPECT_FALSE(IsFileItem(root->child(0)));
}

class EmptyDriveTest : public FrameTest
{
protected:
    void BuildDrive() override {}
};

TEST_F(EmptyDriveTest, NoProfilesGiveNoItemsAndOpenStillWorks)
{
    // "Documents and Settings" missing, then present but empty.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // The second pass creates an empty profiles folder, and StartFrame builds the frame anew
        // each pass.
        if (pass == 1)
            QDir().mkpath(m_drive.filePath("Documents and Settings"));
        StartFrame();
        EXPECT_EQ(Tree().topLevelItemCount(), 0);
    }
    const QString path = CopySample("basic", "basic.dbx");
    // The queue scripts what the file chooser returns; each shown chooser takes one answer.
    m_prompts.openAnswers.push_back({path});
    EXPECT_TRUE(m_frame->OnCommand(ID_FILE_OPEN_DBX));
    // With nothing scanned there is no root item, so the opened file becomes the only top-level
    // item.
    EXPECT_EQ(TopLevelTexts(Tree()), QStringList{path});
}

class OpenTest : public FrameTest
{
};

TEST_F(OpenTest, ChosenFilesBecomeCheckedBoldTopLevelItemsOnce)
{
    StartFrame();
    // This is the full path of the scanned "basic" file. Choosing it again shows that a scanned
    // path may still become a top-level item.
    const QString scanned = FileItem("basic")->text(0);
    const QString a = CopySample("basic", "a.dbx");
    // The upper-case extension is accepted in the second round, so the extension check ignores
    // letter case.
    const QString b = CopySample("deep-tree", "b.DBX");
    // c.dbx.bak is kept below, so a name has to contain .dbx but need not end with it.
    const QString backup = CopySample("basic", "c.dbx.bak");
    const QString notDbx = CopySample("basic", "d.txt");

    m_prompts.openAnswers.push_back({a, scanned, notDbx, backup});
    EXPECT_TRUE(m_frame->OnCommand(ID_FILE_OPEN_DBX));
    // Exactly one prompt is shown, the chooser, and it carries the "DBX File(*.dbx)" filter text.
    ASSERT_EQ(m_prompts.shown.size(), 1u);
    EXPECT_EQ(m_prompts.shown[0].kind, "open");
    EXPECT_EQ(m_prompts.shown[0].text, "DBX File(*.dbx)");
    EXPECT_TRUE(m_prompts.Messages().isEmpty());
    // A scanned file may be opened again; a name without .dbx is dropped silently.
    EXPECT_EQ(TopLevelTexts(Tree()), (QStringList{"Outlook Express", a, scanned, backup}));
    // Starting at 1 skips the scan root. Each opened item is checked, bold and collapsed, and
    // carries kOpenedFileItemData.
    for (int i = 1; i < Tree().topLevelItemCount(); ++i)
        ExpectMarks(Tree().topLevelItem(i), {kImageOpenedFile, true, true, false, kOpenedFileItemData});

    // Paths already at the top level are refused, all messages before anything is added; another
    // letter case is another path.
    QString otherCase = a;
    // Only the file name's letter case changes; the path is still accepted as new, so paths are
    // compared case-sensitively.
    otherCase.replace("a.dbx", "A.dbx");
    m_prompts.openAnswers.push_back({a, b, scanned, otherCase});
    EXPECT_TRUE(m_frame->OnCommand(ID_FILE_OPEN_DBX));
    // The refusals come in the order the paths were chosen. b and otherCase are then appended in
    // their own order.
    EXPECT_EQ(m_prompts.Messages(), (QStringList{a + " already exist in the tree", scanned + " already exist in the tree"}));
    EXPECT_EQ(TopLevelTexts(Tree()), (QStringList{"Outlook Express", a, scanned, backup, b, otherCase}));

    // Cancelling the chooser changes nothing.
    const QStringList before = TopLevelTexts(Tree());
    // No answer is queued, so the chooser ends as cancelled.
    EXPECT_TRUE(m_frame->OnCommand(ID_FILE_OPEN_DBX));
    EXPECT_EQ(TopLevelTexts(Tree()), before);
    // The two earlier refusals remain in Messages(), and the cancel adds none.
    EXPECT_EQ(m_prompts.Messages().size(), 2);
}

TEST_F(OpenTest, NetworkPathsAreAddedThenWarnedAboutOnce)
{
    StartFrame();
    const QString local = CopySample("basic", "local.dbx");
    // Double-slash paths count as network paths without any server being reached; see the check at
    // the end of the NetworkPath test.
    const QString n1 = "//server/share/Inbox.dbx";
    const QString n2 = "//server/share/Sent Items.dbx";
    m_prompts.openAnswers.push_back({n1, local, n2});
    EXPECT_TRUE(m_frame->OnCommand(ID_FILE_OPEN_DBX));
    // Two network files give a single warning.
    EXPECT_EQ(m_prompts.Messages(), QStringList{kNetworkWarning});
    // mid(1) skips the scan root. The network paths show with native separators, while the local
    // path shows as given.
    EXPECT_EQ(TopLevelTexts(Tree()).mid(1), (QStringList{QDir::toNativeSeparators(n1), local, QDir::toNativeSeparators(n2)}));

    m_prompts.openAnswers.push_back({CopySample("basic", "local2.dbx")});
    EXPECT_TRUE(m_frame->OnCommand(ID_FILE_OPEN_DBX));
    // Messages() still holds the first warning, so a size of 1 means the second command added
    // none.
    EXPECT_EQ(m_prompts.Messages().size(), 1) << "a local file gives no warning";
}

TEST_F(OpenTest, AutoOpenAtStartUpShowsTheChooserAndCancelKeepsTheTree)
{
    StartFrame();
    const QStringList before = TopLevelTexts(Tree());
    // Posting queues the message, so it is handled by the event loop; WaitFor keeps the loop
    // running until the chooser appears.
    PostToMainWindow(UM_AUTO_OPEN);
    ASSERT_TRUE(WaitFor([&] { return !m_prompts.shown.empty(); }));
    EXPECT_EQ(m_prompts.shown[0].kind, "open");
    EXPECT_EQ(TopLevelTexts(Tree()), before);
    // A send runs the handler at once and returns its result, which must be 1.
    EXPECT_EQ(SendToMainWindow(UM_AUTO_OPEN), 1);
}

TEST(NetworkPath, NetworkFileSystemsAndDoubleSlashPaths)
{
    struct Case
    {
        const char* type;
        bool network;
    };
    // nfs variants, cifs, smb3, sshfs over FUSE and 9p count as network types. Other FUSE types,
    // local types and an empty type do not.
    for (const Case& c : {Case{"nfs", true}, Case{"nfs4", true}, Case{"cifs", true}, Case{"smb3", true},
                          Case{"fuse.sshfs", true}, Case{"9p", true}, Case{"ext4", false}, Case{"tmpfs", false},
                          Case{"fuse.portal", false}, Case{"", false}}) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(IsNetworkFileSystemType(c.type), c.network);
    }
    EXPECT_TRUE(IsNetworkPath("//server/share/Inbox.dbx"));
    QTemporaryDir local;
    // The real file system of the temporary folder sets the expectation, so the test holds whether
    // that folder is local or network-mounted.
    const bool tmpIsNetwork = IsNetworkFileSystemType(QStorageInfo(local.path()).fileSystemType());
    // A path under a missing folder must get the same verdict as the existing folder above it.
    EXPECT_EQ(IsNetworkPath(local.filePath("missing/Inbox.dbx")), tmpIsNetwork);
    EXPECT_EQ(IsNetworkPath(local.path()), tmpIsNetwork);
}

} // namespace
