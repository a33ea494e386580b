// The Maildir++ store namespace: initialisation, folder creation, listing and stable ids.
#include "platform/maildir/MaildirNamespace.h"
#include "platform/maildir/FolderNameFit.h"
#include "platform/maildir/MaildirNames.h"
#include "platform/maildir/StoreIds.h"

#include "support/StoreTestFiles.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Listing = std::vector<std::pair<QString, STOREFOLDERID>>;

// Walks the enumeration of parent and collects name and id in the order given. The loop stops at
// the first result other than S_OK, which must be S_FALSE. The handle is closed even when the
// listing is empty.
Listing ListSubFolders(IStoreNamespace& store, STOREFOLDERID parent)
{
    Listing out;
    FOLDERPROPS props;
    HENUMSTORE handle = 0;
    HRESULT hr = store.GetFirstSubFolder(parent, props, handle);
    while (hr == S_OK) {
        out.emplace_back(props.szName, props.dwFolderId);
        hr = store.GetNextSubFolder(handle, props);
    }
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(store.GetSubFolderClose(handle), S_OK);
    return out;
}

// Makes a folder as another program would: only cur/, new/ and tmp/ under the given root entry,
// with no maildirfolder file. The store has to find it on its own.
bool MakeForeignFolder(const QString& root, const QString& dirName)
{
    QDir dir(root);
    return dir.mkpath(dirName + "/cur") && dir.mkpath(dirName + "/new") && dir.mkpath(dirName + "/tmp");
}

// Each test gets an initialised store at <tmp>/Maildir. Create expects success and returns the new
// id, or 0 if creation failed.
class StoreNamespace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = m_tmp.filePath("Maildir");
        ASSERT_EQ(m_store.Initialize(m_root), S_OK);
    }
    STOREFOLDERID Create(STOREFOLDERID parent, const QString& name)
    {
        STOREFOLDERID id = 0;
        EXPECT_EQ(m_store.CreateFolder(parent, name, id), S_OK) << name.toStdString();
        return id;
    }

    QTemporaryDir m_tmp;
    QString m_root;
    CMaildirStoreNamespace m_store;
};

TEST_F(StoreNamespace, NewRootIsAnOwnerOnlyMaildir)
{
    for (const char* sub : { "cur", "new", "tmp" })
        EXPECT_TRUE(QFileInfo(m_root + '/' + sub).isDir()) << sub;
    // The new root is owner-only, mode 0700.
    EXPECT_EQ(storetest::ModeOf(m_root), 0700);
}

TEST(StoreInitialize, AcceptsOnlyAMaildirOrAnEmptyFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir(tmp.path()).mkpath("empty");
    QDir(tmp.path()).mkpath("documents");
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("documents/letter.txt"), "x"));
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("plainfile"), "x"));

    // Each case gives a root path, whether Initialize succeeds, and the exact InitializeError
    // text, which is empty on success.
    const struct
    {
        QString root;
        bool ok;
        QString why; // the reason given to the user
    } cases[] = {
        { tmp.filePath("a/b/Maildir"), true, {} }, // created with its parents
        { tmp.filePath("empty"), true, {} },
        // holds something else: left alone
        { tmp.filePath("documents"), false, "the folder holds other files and is not a mail store" },
        { tmp.filePath("plainfile"), false, "it is a file, not a folder" },
        { tmp.filePath("plainfile/Maildir"), false, "the folder cannot be created (Not a directory)" },
        { QString(), false, "no folder is set for it" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        CMaildirStoreNamespace store;
        EXPECT_EQ(SUCCEEDED(store.Initialize(c.root)), c.ok);
        EXPECT_EQ(store.InitializeError().toStdString(), c.why.toStdString());
    }
    // The refused folder that holds other files is left as it was, with no cur/ added to it.
    EXPECT_EQ(storetest::FilesIn(tmp.filePath("documents")), QStringList { "letter.txt" });
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("documents/cur")));

    // An uninitialised namespace refuses everything.
    CMaildirStoreNamespace none;
    std::shared_ptr<IStoreFolder> folder;
    STOREFOLDERID id = 0;
    FOLDERPROPS props;
    HENUMSTORE handle = 0;
    // Every call fails before Initialize, and the enumeration handle stays 0.
    EXPECT_TRUE(FAILED(none.OpenFolder(0, folder)));
    EXPECT_TRUE(FAILED(none.CreateFolder(0, "A", id)));
    EXPECT_TRUE(FAILED(none.GetFirstSubFolder(0, props, handle)));
    EXPECT_EQ(handle, 0u);
}

TEST_F(StoreNamespace, ListsSubFoldersByNameWithTheirIds)
{
    // B is created before A and A2 before A1, so lists sorted by name show that listing does not
    // follow creation order.
    const STOREFOLDERID b = Create(0, "B");
    const STOREFOLDERID a = Create(0, "A");
    const STOREFOLDERID a2 = Create(a, "A2");
    const STOREFOLDERID a1 = Create(a, "A1");
    EXPECT_EQ(ListSubFolders(m_store, 0), (Listing { { "A", a }, { "B", b } }));
    EXPECT_EQ(ListSubFolders(m_store, a), (Listing { { "A1", a1 }, { "A2", a2 } }));
    EXPECT_TRUE(ListSubFolders(m_store, a1).empty());
    // A1 under A is the root entry ".A.A1", owner-only, with a maildirfolder file.
    EXPECT_TRUE(QFileInfo(m_root + "/.A.A1/cur").isDir());
    EXPECT_TRUE(QFileInfo::exists(m_root + "/.A.A1/maildirfolder"));
    EXPECT_EQ(storetest::ModeOf(m_root + "/.A.A1"), 0700);

    // Sort and unique check that the four ids are all different; none may be 0, the root's id.
    std::vector<STOREFOLDERID> ids { a, a1, a2, b };
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
}

TEST_F(StoreNamespace, LeafEnumerationGivesAHandleAndSFalse)
{
    const STOREFOLDERID leaf = Create(0, "Leaf");
    FOLDERPROPS props;
    HENUMSTORE handle = 0;
    // A leaf answers S_FALSE but still hands out a nonzero handle that must be closed. Once
    // closed, the handle gives E_HANDLE.
    EXPECT_EQ(m_store.GetFirstSubFolder(leaf, props, handle), S_FALSE);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(m_store.GetNextSubFolder(handle, props), S_FALSE);
    EXPECT_EQ(m_store.GetSubFolderClose(handle), S_OK);
    EXPECT_EQ(m_store.GetSubFolderClose(handle), E_HANDLE);
    EXPECT_EQ(m_store.GetNextSubFolder(handle, props), E_HANDLE);

    HENUMSTORE none = 0;
    // An unknown folder id fails and hands out no handle.
    EXPECT_TRUE(FAILED(m_store.GetFirstSubFolder(4242, props, none)));
    EXPECT_EQ(none, 0u);
}

TEST_F(StoreNamespace, IdsStayTheSameAcrossNamespaceObjects)
{
    const STOREFOLDERID a = Create(0, "A");
    const STOREFOLDERID a1 = Create(a, "A1");
    // The foreign folder is added on disk after A and A1 have their ids.
    ASSERT_TRUE(MakeForeignFolder(m_root, ".Foreign"));

    CMaildirStoreNamespace second;
    ASSERT_EQ(second.Initialize(m_root), S_OK);
    // A second object on the same root must report the same ids and give Foreign an id; Foreign
    // sorts after A.
    const Listing top = ListSubFolders(second, 0);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0], (std::pair<QString, STOREFOLDERID>("A", a)));
    EXPECT_EQ(ListSubFolders(second, a), (Listing { { "A1", a1 } }));
    const STOREFOLDERID foreign = top[1].second;
    EXPECT_EQ(top[1].first, "Foreign");

    // The first object sees the id the second one gave, and a folder it creates now does not
    // take an id that the second one handed out.
    EXPECT_EQ(ListSubFolders(m_store, 0)[1].second, foreign);
    // B's id must differ from A's, A1's and Foreign's, including the id that only the second
    // object handed out.
    const STOREFOLDERID b = Create(0, "B");
    EXPECT_NE(b, foreign);
    EXPECT_NE(b, a);
    EXPECT_NE(b, a1);

    // A third object, as in a later run.
    CMaildirStoreNamespace third;
    ASSERT_EQ(third.Initialize(m_root), S_OK);
    // The third object lists all three folders by name with their ids unchanged.
    EXPECT_EQ(ListSubFolders(third, 0), (Listing { { "A", a }, { "B", b }, { "Foreign", foreign } }));
    FOLDERPROPS props;
    // A nested folder's properties can be looked up by id without listing its parent first.
    ASSERT_EQ(third.GetFolderProperties(a1, props), S_OK);
    EXPECT_EQ(props.szName, "A1");
    EXPECT_EQ(props.dwFolderId, a1);
    // The file that keeps the ids is owner-only, mode 0600.
    EXPECT_EQ(storetest::ModeOf(m_root + '/' + CStoreIds::FileName()), 0600);
}

TEST_F(StoreNamespace, NameUnderTheSameParentIsRefused)
{
    const STOREFOLDERID a = Create(0, "A");
    const STOREFOLDERID b = Create(0, "B");
    // Set to 77 to show that a refused create leaves the output untouched.
    STOREFOLDERID id = 77;
    EXPECT_EQ(m_store.CreateFolder(0, "A", id), STORE_E_ALREADYEXISTS);
    EXPECT_EQ(id, 77u);
    Create(b, "A"); // another parent: fine

    // The same name spelled differently on disk by another program.
    ASSERT_TRUE(MakeForeignFolder(m_root, ".x\\2Ey"));
    EXPECT_EQ(m_store.CreateFolder(0, "x.y", id), STORE_E_ALREADYEXISTS);

    // An empty name and an unknown parent both fail, and none of these attempts added a child
    // under A.
    EXPECT_EQ(m_store.CreateFolder(0, QString(), id), E_INVALIDARG);
    EXPECT_TRUE(FAILED(m_store.CreateFolder(999, "C", id)));
    EXPECT_EQ(ListSubFolders(m_store, a).size(), 0u);
}

TEST_F(StoreNamespace, NamesRoundTripAndStayInsideTheStore)
{
    // Each name is created under a parent named "P" plus the name, so its disk entry is ".<encoded
    // parent>.<encoded name>".
    const char* names[] = {
        "/home/u/Mail/Inbox.dbx", "../../escape", "a\\b", "~tilde", "Entwürfe", "日本語", "..", "/", "~",
    };
    for (const char* utf8 : names) {
        const QString name = QString::fromUtf8(utf8);
        const STOREFOLDERID parent = Create(0, QStringLiteral("P") + name);
        const STOREFOLDERID id = Create(parent, name);
        FOLDERPROPS props;
        ASSERT_EQ(m_store.GetFolderProperties(id, props), S_OK);
        EXPECT_EQ(props.szName, name);
        EXPECT_EQ(ListSubFolders(m_store, parent), (Listing { { name, id } }));
        // Encoded components contain no '.' or '/', so this is a single entry directly under the
        // root.
        const QByteArray dir = '.' + EncodeFolderComponent(QStringLiteral("P") + name) + '.' + EncodeFolderComponent(name);
        EXPECT_TRUE(QFileInfo(m_root + '/' + QFile::decodeName(dir) + "/cur").isDir()) << dir.constData();
    }
    // Every folder is a direct entry of the root, and nothing appeared next to it.
    for (const QString& entry : QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_TRUE(entry.startsWith('.') || entry == "cur" || entry == "new" || entry == "tmp"
                    || entry == CStoreIds::FileName()) << entry.toStdString();
    // The temporary folder holds nothing but Maildir, so no name such as "../../escape" created
    // anything outside the store.
    EXPECT_EQ(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { "Maildir" });
}

TEST_F(StoreNamespace, ATooLongNameIsShortenedToWhatItsParentLeavesAndNumberedWhenTaken)
{
    // A folder is the root's entry ".<parent>.<name>", which the file system limits (to at most 255
    // bytes for the store).
    const qsizetype nameMax = std::min<qsizetype>(::pathconf(QFile::encodeName(m_root).constData(), _PC_NAME_MAX), 255);
    ASSERT_GT(nameMax, 64);
    const QString mark = kShortenedMark; // "&ICY-" on disk
    // longParent uses nameMax-58 bytes of a child's entry, counting its '.' and the '.' after it,
    // which leaves 58 bytes. fullParent leaves only 4 bytes, less than the 5-byte mark plus one
    // character.
    const STOREFOLDERID longParent = Create(0, QString(nameMax - 60, u'p'));
    const STOREFOLDERID fullParent = Create(0, QString(nameMax - 6, u'f'));
    // Shortened itself: its entry leaves the room a shortened name keeps for a child.
    const STOREFOLDERID shortenedParent = Create(0, QString(nameMax + 1, u's'));
    const QString deep = "/home/u/" + QString(nameMax, u'd') + "/Mail/Inbox.dbx";
    // What a name shortened under the root keeps: the entry's room less the mark and a child's room.
    const qsizetype kept = nameMax - 1 - 5 - kRoomForChild;
    struct Case
    {
        const char* label;
        STOREFOLDERID parent;
        QString name;
        QString expected; // empty: refused
        bool exists = false; // refused as a folder that exists
    };
    // nameMax-1 'y' plus the '.' is exactly nameMax bytes, so it is kept whole. The nameMax+9 name
    // shortens to the same text as the case before it, so "(1)" takes 3 of the kept bytes. Under
    // longParent: 58 bytes, less 5 for the mark, gives 53 - kRoomForChild. The shortened parent's
    // entry uses nameMax - kRoomForChild, leaving kRoomForChild - 1 after the '.', less 5 for the
    // mark.
    const std::vector<Case> cases {
        { "the longest name that fits is kept whole", 0, QString(nameMax - 1, u'y'), QString(nameMax - 1, u'y') },
        { "one more is shortened", 0, QString(nameMax, u'y'), mark + QString(kept, u'y') },
        { "and numbered when that is taken", 0, QString(nameMax + 9, u'y'), mark + QString(kept - 3, u'y') + "(1)" },
        { "the same name again meets its folder", 0, QString(nameMax + 9, u'y'), QString(), true },
        { "under a long parent the room is smaller", longParent, QString(nameMax, u'y'), mark + QString(53 - kRoomForChild, u'y') },
        { "the folders nearest to the file stay", 0, deep, mark + "/Mail/Inbox.dbx" },
        { "numbered before the extension", 0, "/x" + deep, mark + "/Mail/Inbox(1).dbx" },
        { "and met again as well", 0, "/x" + deep, QString(), true },
        { "a shortened folder takes a child, shortened to the room left", shortenedParent, QString(nameMax, u'y'),
          mark + QString(kRoomForChild - 1 - 5, u'y') },
        { "a parent that leaves no room refuses", fullParent, QString(nameMax, u'y'), QString() },
    };
    // A refusal must leave the root's entries unchanged, and must be STORE_E_ALREADYEXISTS exactly
    // when the case says the folder exists. A success must store the expected name and list it
    // once under its parent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QStringList before = QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        STOREFOLDERID id = 0;
        const HRESULT hr = m_store.CreateFolder(c.parent, c.name, id);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(hr == STORE_E_ALREADYEXISTS, c.exists);
            EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        FOLDERPROPS props;
        ASSERT_EQ(m_store.GetFolderProperties(id, props), S_OK);
        EXPECT_EQ(props.szName, c.expected);
        const Listing children = ListSubFolders(m_store, c.parent);
        EXPECT_EQ(std::count(children.begin(), children.end(), std::pair(c.expected, id)), 1);
    }
}

TEST_F(StoreNamespace, OpenFolderNeedsAnExistingFolder)
{
    std::shared_ptr<IStoreFolder> folder;
    // Id 0 opens the root itself.
    EXPECT_EQ(m_store.OpenFolder(0, folder), S_OK); // the root
    EXPECT_TRUE(folder);
    const STOREFOLDERID gone = Create(0, "Gone");
    // The folder's directory is deleted outside the store; after that, opening it and reading its
    // properties must both fail.
    ASSERT_TRUE(QDir(m_root + "/.Gone").removeRecursively());
    folder.reset();
    EXPECT_TRUE(FAILED(m_store.OpenFolder(gone, folder)));
    EXPECT_TRUE(FAILED(m_store.OpenFolder(12345, folder)));
    FOLDERPROPS props;
    EXPECT_TRUE(FAILED(m_store.GetFolderProperties(gone, props)));
    // The failed opens leave the pointer null.
    EXPECT_FALSE(folder);
}

TEST_F(StoreNamespace, DamagedControlFileIsNotOverwritten)
{
    Create(0, "A");
    const QString control = m_root + '/' + CStoreIds::FileName();
    // Replacing the id file with text the store cannot read makes a new object's Initialize fail
    // with this message, and the file is left byte for byte as it was.
    ASSERT_TRUE(storetest::WriteFile(control, "something else\n"));
    CMaildirStoreNamespace other;
    EXPECT_TRUE(FAILED(other.Initialize(m_root)));
    EXPECT_EQ(other.InitializeError(), "its list of folders (mavrin-store-ids) cannot be read or written");
    EXPECT_EQ(storetest::ReadFile(control), QByteArray("something else\n"));
}

// The list of folders and their ids is written whole or not at all: a full disk fails the new
// folder and leaves the list, and so every id, as it was.
TEST(StoreOnAFullDisk, AFolderThatCannotBeListedFailsAndTheListStays)
{
    // A 64 KiB tmpfs; the test is skipped when it cannot be mounted.
    TmpfsMount disk(64 << 10);
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Error().toStdString();
    const QString root = disk.Path() + "/Maildir";
    CMaildirStoreNamespace store;
    ASSERT_EQ(store.Initialize(root), S_OK);
    STOREFOLDERID a = 0;
    ASSERT_EQ(store.CreateFolder(0, "A", a), S_OK);
    const QString control = root + '/' + CStoreIds::FileName();
    const QByteArray before = storetest::ReadFile(control);
    ASSERT_FALSE(before.isEmpty());
    // Room for the store's lock file (a page), none for the list.
    ASSERT_TRUE(disk.LeaveFree(4 << 10));

    STOREFOLDERID b = 0;
    // The failed create leaves the id file exactly as it was.
    EXPECT_TRUE(FAILED(store.CreateFolder(0, "B", b)));
    EXPECT_EQ(storetest::ReadFile(control), before);
    // Once there is room again, a later run finds the folder with its id.
    ASSERT_TRUE(QFile::remove(disk.Path() + "/filler"));
    CMaildirStoreNamespace later;
    ASSERT_EQ(later.Initialize(root), S_OK);
    EXPECT_EQ(ListSubFolders(later, 0), (Listing { { "A", a } }));
}

} // namespace
