// The folder chooser's store client: opening the store and listing its folders into a tree.
#include "engine/store/OeStore.h"
#include "platform/maildir/MaildirNamespace.h"

#include "support/StoreTestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// One item as the store client inserted it; checked and data stay false and 0 until SetCheck and
// SetItemData reach it.
struct TreeNode
{
    OeTreeItem parent = 0;
    QString text;
    int image = -1;
    int selectedImage = -1;
    bool checked = false;
    quint32 data = 0;
};

// Records the tree the store client builds; items are numbered from 1 in insertion order.
class RecordingTree : public IOeFolderTree
{
public:
    // Item handle n is nodes[n - 1].
    std::vector<TreeNode> nodes;
    // Every call in the order it arrived, so tests can check what happens before an item's
    // sub-folders are listed.
    QStringList calls;

    OeTreeItem InsertItem(OeTreeItem parent, const QString& text, int image, int selectedImage) override
    {
        nodes.push_back(TreeNode { parent, text, image, selectedImage, false, 0 });
        calls << "insert " + text;
        // SetCheck and SetItemData index with at(), so a handle this method never returned throws
        // and fails the test.
        return nodes.size();
    }
    void SetCheck(OeTreeItem item, bool checked) override
    {
        nodes.at(item - 1).checked = checked;
        calls << "check " + nodes.at(item - 1).text;
    }
    void SetItemData(OeTreeItem item, quint32 data) override
    {
        nodes.at(item - 1).data = data;
        calls << "data " + nodes.at(item - 1).text;
    }
};

// A namespace whose listing is scripted: the sub-folders of each folder, and optionally an
// enumeration call that fails.
class ScriptedNamespace : public IStoreNamespace
{
public:
    // Sub-folders keyed by parent id; a folder without an entry gets an empty list through
    // operator[], so its enumeration ends at once with S_FALSE.
    std::map<STOREFOLDERID, std::vector<FOLDERPROPS>> children;
    // 0xFFFFFFFF matches no scripted id (0 to 4), so by default nothing fails.
    STOREFOLDERID failFirstFor = 0xFFFFFFFF;
    STOREFOLDERID failNextFor = 0xFFFFFFFF;
    // Folder id of each closed enumeration, in closing order.
    std::vector<STOREFOLDERID> closed;

    HRESULT Initialize(const QString&) override { return S_OK; }
    // Listing the tree needs only the three enumeration calls; the rest fail.
    HRESULT OpenFolder(STOREFOLDERID, std::shared_ptr<IStoreFolder>&) override { return E_FAIL; }
    HRESULT CreateFolder(STOREFOLDERID, const QString&, STOREFOLDERID&) override { return E_FAIL; }
    HRESULT GetFolderProperties(STOREFOLDERID, FOLDERPROPS&) override { return E_FAIL; }
    HRESULT GetFirstSubFolder(STOREFOLDERID id, FOLDERPROPS& props, HENUMSTORE& handle) override
    {
        if (id == failFirstFor)
            return E_FAIL;
        // id + 100 gives each folder its own handle, so the root's enumeration (100) and A's (101)
        // can be open at once without clashing.
        handle = HENUMSTORE(id + 100);
        m_pos[handle] = { id, 0 };
        // The first child is read through the same cursor; on S_FALSE the handle stays registered
        // and must still be closed, while an E_FAIL above registers none.
        return GetNextSubFolder(handle, props);
    }
    HRESULT GetNextSubFolder(HENUMSTORE handle, FOLDERPROPS& props) override
    {
        auto& [id, next] = m_pos.at(handle);
        // Fails only once a child has been handed out, i.e. on the second call for that folder.
        if (id == failNextFor && next > 0)
            return E_FAIL;
        const auto& list = children[id];
        if (next >= list.size())
            return S_FALSE;
        props = list[next++];
        return S_OK;
    }
    HRESULT GetSubFolderClose(HENUMSTORE handle) override
    {
        // at() throws on an unknown or already closed handle, so a double close fails the test.
        closed.push_back(m_pos.at(handle).first);
        m_pos.erase(handle);
        return S_OK;
    }
    // Enumerations not yet closed; every test expects 0 at the end.
    std::size_t OpenEnumerations() const { return m_pos.size(); }

private:
    std::map<HENUMSTORE, std::pair<STOREFOLDERID, std::size_t>> m_pos;
};

// Root 0 holds A (1) and B (4); A holds A1 (2) and A2 (3).
std::shared_ptr<ScriptedNamespace> MakeScripted()
{
    auto store = std::make_shared<ScriptedNamespace>();
    store->children[0] = { { 1, "A" }, { 4, "B" } };
    store->children[1] = { { 2, "A1" }, { 3, "A2" } };
    return store;
}

// Folders are created B, A, A2, A1 but expected as A, A1, A2, B: the listing is ordered by name,
// not by creation.
TEST(OeStore, FillsTheTreeDepthFirstFromTheMaildirStore)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.filePath("Maildir");
    STOREFOLDERID a = 0, a1 = 0, a2 = 0, b = 0;
    {
        // The block ends this store object before COeStore opens the same root.
        CMaildirStoreNamespace store;
        ASSERT_EQ(store.Initialize(root), S_OK);
        ASSERT_EQ(store.CreateFolder(0, "B", b), S_OK);
        ASSERT_EQ(store.CreateFolder(0, "A", a), S_OK);
        ASSERT_EQ(store.CreateFolder(a, "A2", a2), S_OK);
        ASSERT_EQ(store.CreateFolder(a, "A1", a1), S_OK);
    }
    RecordingTree tree;
    COeStore oe;
    ASSERT_TRUE(oe.Initialize(&tree, root));
    EXPECT_TRUE(oe.GetLastError().isEmpty());
    oe.FillFolderTree(0, kOeTreeRoot);

    ASSERT_EQ(tree.nodes.size(), 4u);
    const struct
    {
        const char* text;
        OeTreeItem parent;
        quint32 id;
    } expected[] = { { "A", 0, a }, { "A1", 1, a1 }, { "A2", 1, a2 }, { "B", 0, b } };
    for (std::size_t i = 0; i < 4; ++i) {
        const TreeNode& node = tree.nodes[i];
        EXPECT_EQ(node.text, expected[i].text);
        EXPECT_EQ(node.parent, expected[i].parent) << expected[i].text;
        EXPECT_EQ(node.data, expected[i].id) << expected[i].text;
        EXPECT_TRUE(node.checked);
        EXPECT_EQ(node.image, 3);
        EXPECT_EQ(node.selectedImage, 3);
    }
    // Each item is checked and given its id before its own sub-folders are listed.
    EXPECT_EQ(tree.calls.mid(0, 4), (QStringList { "insert A", "check A", "data A", "insert A1" }));
}

// Whole listing closes {2, 3, 1, 4, 0}: each leaf right after its empty enumeration, a folder only
// after all its children, the root last.
TEST(OeStore, EveryEnumerationIsClosedAndFailuresEndOnlyTheirLevel)
{
    const struct
    {
        const char* what;
        STOREFOLDERID failFirst;
        STOREFOLDERID failNext;
        QStringList texts;
        std::vector<STOREFOLDERID> closed;
    } cases[] = {
        { "whole listing", 0xFFFFFFFF, 0xFFFFFFFF, { "A", "A1", "A2", "B" }, { 2, 3, 1, 4, 0 } },
        // The first call fails for A: nothing to close there, B still follows.
        { "first call fails", 1, 0xFFFFFFFF, { "A", "B" }, { 4, 0 } },
        // A's second call fails: A1 stays, A2 is not listed, A's handle is closed.
        { "next call fails", 0xFFFFFFFF, 1, { "A", "A1", "B" }, { 2, 1, 4, 0 } },
    };
    for (const auto& c : cases) {
        auto store = MakeScripted();
        store->failFirstFor = c.failFirst;
        store->failNextFor = c.failNext;
        RecordingTree tree;
        // The factory hands back the scripted store, and the capture keeps it reachable for the
        // checks; the root path is ignored by its Initialize.
        COeStore oe([store] { return store; });
        ASSERT_TRUE(oe.Initialize(&tree, "unused"));
        oe.FillFolderTree(0, kOeTreeRoot);
        QStringList texts;
        for (const TreeNode& node : tree.nodes)
            texts << node.text;
        EXPECT_EQ(texts, c.texts) << c.what;
        EXPECT_EQ(store->closed, c.closed) << c.what;
        EXPECT_EQ(store->OpenEnumerations(), 0u) << c.what;
    }
}

TEST(OeStore, StoreTreeHasTheRootOnTopWithItsFoldersBelow)
{
    for (const bool empty : { false, true }) {
        SCOPED_TRACE(empty);
        auto store = empty ? std::make_shared<ScriptedNamespace>() : MakeScripted();
        RecordingTree tree;
        COeStore oe([store] { return store; });
        ASSERT_TRUE(oe.Initialize(&tree, "unused"));
        // Returns 1, the handle of the root item, even when the store has no folders.
        EXPECT_EQ(oe.FillStoreTree("Local Folders"), 1u);
        ASSERT_FALSE(tree.nodes.empty());
        const TreeNode& root = tree.nodes[0];
        EXPECT_EQ(root.text, "Local Folders");
        EXPECT_EQ(root.parent, kOeTreeRoot);
        EXPECT_EQ(root.data, FOLDERID_ROOT);
        EXPECT_TRUE(root.checked);
        QStringList below;
        for (std::size_t i = 1; i < tree.nodes.size(); ++i)
            below << tree.nodes[i].text + (tree.nodes[i].parent == 1 ? "" : " (deeper)");
        EXPECT_EQ(below, empty ? QStringList() : (QStringList { "A", "A1 (deeper)", "A2 (deeper)", "B" }));
        EXPECT_EQ(store->OpenEnumerations(), 0u);
    }
}

TEST(OeStore, InitializeFailuresKeepTheTreeEmpty)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("notastore"), "x"));
    // One tree for all cases, checked at the end to prove no failed client inserted anything.
    RecordingTree tree;
    const struct
    {
        const char* what;
        bool withTree;
        QString root;
        bool nullFactory;
        QString error;
        // Only when the namespace was made but could not open the root is it kept; a default
        // factory still makes one.
        bool namespaceKept;
        QString reason; // for the user
    } cases[] = {
        { "no root set", true, QString(), false, COeStore::kErrInitialize, false, "no folder is set for it" },
        { "no tree", false, tmp.filePath("Maildir"), false, COeStore::kErrInitialize, false, "no folder is set for it" },
        { "namespace not made", true, tmp.filePath("Maildir"), true, COeStore::kErrCreate, false,
          "the store could not be started" },
        { "store cannot open", true, tmp.filePath("notastore"), false, COeStore::kErrOpen, true,
          "it is a file, not a folder" },
    };
    for (const auto& c : cases) {
        COeStore oe(c.nullFactory ? StoreNamespaceFactory([] { return std::shared_ptr<IStoreNamespace>(); })
                                  : StoreNamespaceFactory());
        EXPECT_FALSE(oe.Initialize(c.withTree ? &tree : nullptr, c.root)) << c.what;
        EXPECT_EQ(oe.GetLastError(), c.error) << c.what;
        EXPECT_EQ(oe.GetFailureReason().toStdString(), c.reason.toStdString()) << c.what;
        EXPECT_EQ(oe.m_pNamespace != nullptr, c.namespaceKept) << c.what;
        // After any failure the client holds no tree, so the fill calls below must leave it
        // untouched.
        EXPECT_EQ(oe.m_pTree, nullptr) << c.what;
        oe.FillFolderTree(0, kOeTreeRoot);
        oe.FillStoreTree("Local Folders");
    }
    EXPECT_TRUE(tree.nodes.empty());
}

} // namespace
