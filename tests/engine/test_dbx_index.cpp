// The index tree walk and the reading of index records.
#include "EngineFixture.h"

using namespace dbxtest;

namespace {

// Fixture for the index tests; Walk sets up the header, opens the image and reads back every
// position that LoadIndex filled.
class IndexTest : public EngineTest
{
protected:
    // Loads the index of the image and returns its n positions (0 = unfilled).
    std::vector<quint32> Walk(DbxImageBuilder& image, quint32 root, quint32 n)
    {
        // The root and count are stored in the image header before Write, so the file the reader
        // opens carries the same values that LoadIndex is then given.
        image.SetRoot(root).SetIndexCount(n);
        Open(Write(image));
        m_reader->LoadIndex(root, n);
        std::vector<quint32> positions;
        for (quint32 i = 0; i < n; ++i)
            positions.push_back(m_reader->GetIndexEntry(i));
        return positions;
    }
};

TEST_F(IndexTest, OneNodeYieldsItsValuesInEntryOrder)
{
    DbxImageBuilder image;
    TreeNode node;
    node.entries = {{101}, {102}, {103}};
    const quint32 root = image.AppendNode(node);
    EXPECT_EQ(Walk(image, root, 3), (std::vector<quint32>{101, 102, 103}));
}

TEST_F(IndexTest, LeftChildValuesComeBeforeTheNodesOwn)
{
    DbxImageBuilder image;
    // The root is placed at the current end of the image and the child directly after it; PutNode
    // writes at a given offset, so the parent can name the child before the child is written.
    const quint32 root = image.Size();
    const quint32 child = root + kNodeSize;
    TreeNode parent;
    parent.leftChild = child;
    // The left count reserves positions 0 and 1 for the child's two values, which is what puts the
    // parent's own 201 at position 2.
    parent.leftCount = 2;
    parent.entries = {{201}};
    TreeNode left;
    left.parent = root;
    left.entries = {{101}, {102}};
    image.PutNode(root, parent);
    image.PutNode(child, left);
    EXPECT_EQ(Walk(image, root, 3), (std::vector<quint32>{101, 102, 201}));
}

// A child that fails its tests leaves its positions empty; the stored count still moves the
// later values to where they belong.
TEST_F(IndexTest, ChildNamingAnotherParentIsLeftOutAndCountsAreTrusted)
{
    DbxImageBuilder image;
    const quint32 root = image.Size();
    const quint32 child = root + kNodeSize;
    TreeNode parent;
    // The first entry holds value 101 and a child with a stored count of 2: 101 lands at 0,
    // positions 1 and 2 are kept for the child, and 201 lands at 3.
    parent.entries = {{101, child, 2}, {201}};
    TreeNode bad;
    bad.parent = 0x1234; // not the root
    bad.entries = {{111}, {112}};
    image.PutNode(root, parent);
    image.PutNode(child, bad);
    // The child names 0x1234 as its parent instead of the root, so 111 and 112 are never written;
    // positions 1 and 2 read 0 while 201 still lands at 3.
    EXPECT_EQ(Walk(image, root, 4), (std::vector<quint32>{101, 0, 0, 201}));
}

TEST_F(IndexTest, HostileNodesEndTheWalkPromptly)
{
    // Each case builds its own image and gives the root to walk, the count n and the positions
    // expected afterwards.
    struct Case
    {
        const char* name;
        std::function<quint32(DbxImageBuilder&)> build; // returns the root
        quint32 n;
        std::vector<quint32> expected;
    };
    const std::vector<Case> cases = {
        {"52 entries in use",
         [](DbxImageBuilder& b) {
             TreeNode node;
             node.entries = {{101}};
             // The stored entry count differs from the one entry written; an expected {0} shows
             // that the node is dropped whole, not read in part.
             node.entryCount = 52;
             return b.AppendNode(node);
         },
         1, {0}},
        {"root beyond the end of the file",
         [](DbxImageBuilder&) { return 0x7FFFFFF0u; }, 1, {0}},
        {"node cut by the end of the file",
         [](DbxImageBuilder& b) {
             TreeNode node;
             node.entries = {{101}};
             const quint32 at = b.AppendNode(node);
             // One byte short of a full node, so the node's last byte lies past the end of the
             // file.
             b.Resize(at + kNodeSize - 1);
             return at;
         },
         1, {0}},
        {"own-offset field wrong",
         [](DbxImageBuilder& b) {
             TreeNode node;
             // The own-offset field names 4, not the offset that AppendNode writes the node at.
             node.self = 4;
             node.entries = {{101}};
             return b.AppendNode(node);
         },
         1, {0}},
        {"two entries share one child: the second visit is left out",
         [](DbxImageBuilder& b) {
             const quint32 root = b.Size();
             const quint32 child = root + kNodeSize;
             TreeNode node;
             // Trace with n = 4: 101 at 0, the child's 111 at 1, 102 at 2; the second visit to the
             // same child would fill 3, which stays 0.
             node.entries = {{101, child, 1}, {102, child, 1}};
             b.PutNode(root, node);
             TreeNode shared;
             shared.parent = root;
             shared.entries = {{111}};
             b.PutNode(child, shared);
             return root;
         },
         4, {101, 111, 102, 0}},
        {"subtree count runs past n",
         [](DbxImageBuilder& b) {
             const quint32 root = b.Size();
             TreeNode node;
             node.leftChild = root + kNodeSize;
             // With n = 2, the test first + count <= n fails (0 + 0xFFFFFFF0 > 2), so the child is
             // skipped; the node's own value would land at 0xFFFFFFF0, also past n, so both
             // positions stay 0.
             node.leftCount = 0xFFFFFFF0u;
             node.entries = {{101}};
             b.PutNode(root, node);
             TreeNode child;
             child.parent = root;
             child.entries = {{111}};
             b.PutNode(root + kNodeSize, child);
             return root;
         },
         2, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh reader, so no index loaded by an earlier case can show in this
        // one's positions.
        NewReader();
        DbxImageBuilder image;
        const quint32 root = c.build(image);
        EXPECT_EQ(Walk(image, root, c.n), c.expected);
        // The case's file is closed before the next case writes and opens its own image.
        m_reader->m_file.Close();
    }
}

TEST_F(IndexTest, ValueLandingAtNEndsOnlyItsOwnNode)
{
    DbxImageBuilder image;
    const quint32 root = image.Size();
    const quint32 child = root + kNodeSize;
    // Root: left child (count 1, but it holds 3 values), then its own value.
    TreeNode parent;
    parent.leftChild = child;
    // The stored count, not the number of values the child really holds, decides where the root's
    // own value lands.
    parent.leftCount = 1;
    parent.entries = {{201}};
    TreeNode left;
    left.parent = root;
    left.entries = {{101}, {102}, {103}};
    image.PutNode(root, parent);
    image.PutNode(child, left);
    // n = 2: the child's first value fills position 0; its second would land at 1, then 2 = n.
    // The child's walk passes the test first + count <= n (0 + 1 <= 2), so it writes 101, 102
    // and stops at 103; the root's own value still lands at position 1 (stored count 1).
    EXPECT_EQ(Walk(image, root, 2), (std::vector<quint32>{101, 201}));
}

TEST_F(IndexTest, DeepDegenerateTreeDoesNotOverflowTheStack)
{
    DbxImageBuilder image;
    // A chain of 20,000 nodes, each the left child of the one before, deep enough to exhaust the
    // stack if each level took a frame of recursion.
    const int depth = 20000;
    const quint32 base = image.Size();
    for (int i = 0; i < depth; ++i) {
        TreeNode node;
        // Each node names the node written just before it as its parent; the root names 0.
        node.parent = i == 0 ? 0 : base + (i - 1) * kNodeSize;
        node.leftChild = i + 1 < depth ? base + (i + 1) * kNodeSize : 0;
        // Node i reserves depth - 1 - i positions for everything below it, so the root's value
        // 1000 lands at 19999, the last position.
        node.leftCount = quint32(depth - 1 - i);
        node.entries = {{quint32(1000 + i)}};
        image.PutNode(base + i * kNodeSize, node);
    }
    const auto positions = Walk(image, base, depth);
    // The top levels keep their values; whatever lies below the depth bound is left out.
    EXPECT_EQ(positions.back(), 1000u);
}

// Each case gives the record's entry words and body bytes, optional header values that replace the
// body length and entry count, and the expected field-4 mask bit and value.
struct RecordCase
{
    const char* name;
    std::vector<quint32> entries;
    QByteArray data;
    std::optional<quint32> bodyLength;
    std::optional<quint8> entryCount;
    bool hasField4;
    quint32 field4;
};

TEST_F(IndexTest, RecordFieldsAsTheyLieInTheBody)
{
    // Four bytes read little-endian as 0x12345678, then two zero bytes; the cases below take 4, 2
    // or 0 bytes of it as field 4's value.
    const QByteArray word("\x78\x56\x34\x12\x00\x00", 6);
    const std::vector<RecordCase> cases = {
        {"direct", {0x00123484u}, {}, {}, {}, true, 0x1234},
        {"indirect, next value 4 bytes on", {IndirectField(4, 0), IndirectField(5, 4)}, word + QByteArray(4, 'x'), {}, {}, true, 0x12345678},
        {"indirect, next value 2 bytes on", {IndirectField(4, 0), IndirectField(5, 2)}, word, {}, {}, true, 0x5678},
        {"last indirect runs to the end of the body", {IndirectField(4, 0)}, QByteArray("\x01\x02\x03", 3), {}, {}, true, 0x030201},
        {"indirect of length 0", {IndirectField(4, 0), IndirectField(5, 0)}, word, {}, {}, true, 0},
        {"no field 4", {DirectField(5, 7)}, {}, {}, {}, false, 0},
        {"indirect position outside the body", {IndirectField(4, 100)}, word, {}, {}, false, 0},
        {"entry count runs past the body", {DirectField(4, 0x42)}, {}, 4u, 200, true, 0x42},
        {"entry table cut before field 4", {DirectField(5, 1), DirectField(4, 0x42)}, {}, 4u, {}, false, 0},
        {"ids above 31 are read past", {DirectField(100, 9), DirectField(4, 0x42)}, {}, {}, {}, true, 0x42},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        NewReader();
        DbxImageBuilder image;
        IndexRecord record;
        record.entries = c.entries;
        record.data = c.data;
        record.bodyLength = c.bodyLength;
        record.entryCount = c.entryCount;
        const quint32 at = image.AppendRecord(record);
        image.Append(QByteArray(64, '\xEE')); // bytes after the body must never count
        Open(Write(image));
        m_reader->ReadIndexRecord(at);
        // Field 4 is shown by bit 1 << 4 = 0x10 of the mask.
        EXPECT_EQ(bool(m_reader->GetFieldMask() & 0x10), c.hasField4);
        // An absent field must read back as 0, which is why the cases without field 4 expect 0.
        EXPECT_EQ(m_reader->GetFieldValue(4), c.field4);
        m_reader->m_file.Close();
    }
}

TEST_F(IndexTest, RecordThatFailsItsTestsIsEmpty)
{
    DbxImageBuilder image;
    // The own-offset field is set to 8, which does not match where AppendRecord writes the record.
    IndexRecord wrongSelf = RecordWithFirstBlock(0x5000);
    wrongSelf.self = 8;
    const quint32 at = image.AppendRecord(wrongSelf);
    const quint32 cut = image.AppendRecordFor(0x6000);
    // Only 6 bytes of the second record survive.
    image.Resize(cut + 6); // header cut by the end of the file
    Open(Write(image));
    // Every failure tested here (wrong own offset, cut header, offset past the end) must leave
    // both the mask and field 4 at 0.
    for (quint32 offset : {at, cut, 0x7FFFFFF0u}) {
        m_reader->ReadIndexRecord(offset);
        EXPECT_EQ(m_reader->GetFieldMask(), 0u);
        EXPECT_EQ(m_reader->GetFieldValue(4), 0u);
    }
}

TEST_F(IndexTest, EmptyHeaderFieldsGiveNoIndexedMessagesButTheScanRuns)
{
    // One pass has a count of 0 with a nonzero root, the other a count of 5 with a root of 0;
    // either alone must leave the index unread.
    for (auto [count, root] : {std::pair<quint32, quint32>{0, 0x2500}, {5, 0}}) {
        NewReader();
        DbxImageBuilder image;
        image.AddMessage(MailText("indexed"), Disposition::Indexed);
        image.BuildIndex();
        image.SetIndexCount(count).SetRoot(root);
        ASSERT_TRUE(List(Write(image)));
        EXPECT_TRUE(m_status.texts.contains("Finding lost emails ..."));
        // The message's last block has next 0: the scan finds it as a lost message.
        ASSERT_EQ(m_grid.GetRowCount(), 1);
        EXPECT_EQ(m_grid.GetRow(0)->GetItem(kColFrom)->GetTextColor(), kLostMessageText);
        // Cleared so the second pass's status lines are checked on their own.
        m_status.texts.clear();
    }
}

} // namespace
