// The test-image builder and the large-file generator, read back by a walk written here
// independently of both, so that engine tests built on them test the engine and not the builder.
#include "support/DbxImageBuilder.h"
#include "support/DbxSynth.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace dbxtest;

namespace {

// Reads a little-endian 32-bit word at `at`, or 0 when its four bytes would pass the end of the
// image, so a pointer read off the end acts as null and ends any chain or walk; p[3] is widened to
// quint32 before the shift by 24 so a top byte of 0x80 or more stays unsigned.
quint32 Word(const QByteArray& image, quint32 at)
{
    if (qsizetype(at) + 4 > image.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(image.constData() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24);
}

// Follows next pointers from `first`, taking min(used, 512) bytes per block.
QByteArray ReadChain(const QByteArray& image, quint32 first, std::vector<quint32>* visited = nullptr)
{
    // The loop ends on a null next pointer, on a block already seen (a chain that loops back stops
    // rather than spinning), or when a block's 16-byte header would not fit; each header is read
    // here as self at +0, used at +8, next at +12 and text from +16.
    QByteArray text;
    std::set<quint32> seen;
    for (quint32 cur = first; cur != 0 && seen.insert(cur).second && qsizetype(cur) + 16 <= image.size();
         cur = Word(image, cur + 12)) {
        if (visited)
            visited->push_back(cur);
        // The cap of 512 keeps a used field larger than a block's text area from reading into the
        // next block: a deleted block's 0x210 still yields only 512 bytes.
        text += image.mid(cur + 16, std::min<quint32>(Word(image, cur + 8), 512));
    }
    return text;
}

// Gathers the index values in tree order and the widest node and deepest level seen; it holds a
// reference, so the image must outlive the walk.
struct TreeWalk
{
    const QByteArray& image;
    std::vector<quint32> values;
    int maxEntries = 0;
    int depth = 0;

    // Checks each node's self, parent and subtree counts on the way.
    void Walk(quint32 parent, quint32 node, int level)
    {
        depth = std::max(depth, level);
        // Each node names its own offset at +0 and its parent at +12; a failed ASSERT returns only
        // from this call of Walk.
        ASSERT_EQ(Word(image, node), node);
        ASSERT_EQ(Word(image, node + 12), parent);
        const int entries = quint8(image[node + 0x11]);
        maxEntries = std::max(maxEntries, entries);
        // Walks a child subtree and checks that the number of values it adds equals the count its
        // parent stored for it.
        const auto sub = [&](quint32 child, quint32 count) {
            const std::size_t before = values.size();
            Walk(node, child, level + 1);
            EXPECT_EQ(values.size() - before, count);
        };
        // The child at +8, with its count at 0x14, holds values before the node's first entry;
        // entries of 12 bytes from 0x18 each give a value, a child and that child's count.
        if (Word(image, node + 8))
            sub(Word(image, node + 8), Word(image, node + 0x14));
        for (int i = 0; i < entries; ++i) {
            const quint32 e = node + 0x18 + 12 * i;
            values.push_back(Word(image, e));
            if (Word(image, e + 4))
                sub(Word(image, e + 4), Word(image, e + 8));
        }
    }
};

// Field 4 of the record at `at`, as the mail program stores it (indirect, 4 bytes).
quint32 FirstBlockOfRecord(const QByteArray& image, quint32 at)
{
    EXPECT_EQ(Word(image, at), at);
    // A record gives its own offset at +0, a field count byte at +10 and field words from +12: the
    // low 7 bits name the field, bit 0x80 keeps the value in the upper 24 bits, and otherwise
    // those bits are an offset into the data after the field words; with 3 fields and 0x804, field
    // 4 is read at at + 12 + 12 + 8.
    const int entries = quint8(image[at + 10]);
    for (int i = 0; i < entries; ++i) {
        const quint32 v = Word(image, at + 12 + 4 * i);
        if ((v & 0x7F) == 4)
            return (v & 0x80) ? v >> 8 : Word(image, at + 12 + 4 * entries + (v >> 8));
    }
    return 0;
}

} // namespace

TEST(ImageBuilder, ChainsReadBackByteIdenticalAtChosenAndAppendedOffsets)
{
    DbxImageBuilder b;
    b.Resize(0x4000);
    const QByteArray longText = MailText("three blocks", 1300);
    // Chosen offsets out of order; the third block is appended at the end of the image.
    const auto placed = b.AddMessage(longText, Disposition::Lost, {0x3000, 0x2800});
    const auto appended = b.AddMessage(MailText("short", 10), Disposition::Indexed);

    ASSERT_EQ(placed.blocks.size(), 3u);
    EXPECT_EQ(placed.blocks[0], 0x3000u);
    EXPECT_EQ(placed.blocks[1], 0x2800u);
    EXPECT_EQ(placed.blocks[2], 0x4000u);
    EXPECT_EQ(appended.blocks[0], 0x4000u + kBlockSpan);

    const QByteArray image = b.Bytes();
    EXPECT_EQ(ReadChain(image, placed.blocks[0]), longText);
    EXPECT_EQ(ReadChain(image, appended.blocks[0]), MailText("short", 10));
    // The word at +4 is 512 even in the last block, which holds only 276 bytes.
    EXPECT_EQ(Word(image, placed.blocks[2] + 4), 512u);
    EXPECT_EQ(FirstBlockOfRecord(image, appended.record), appended.blocks[0]);

    QTemporaryDir dir;
    ASSERT_TRUE(b.WriteTo(dir.filePath("x.dbx")));
    QFile file(dir.filePath("x.dbx"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), image);
}

TEST(ImageBuilder, DeletedAndBrokenTailChainsLookAsTheMailProgramLeavesThem)
{
    DbxImageBuilder b;
    const auto deleted = b.AddMessage(MailText("gone", 1200), Disposition::Deleted);
    const auto broken = b.AddMessage(MailText("broken", 1200), Disposition::BrokenTail);
    const QByteArray image = b.Bytes();

    ASSERT_EQ(deleted.blocks.size(), 3u);
    for (std::size_t i = 0; i < deleted.blocks.size(); ++i) {
        const quint32 at = deleted.blocks[i];
        EXPECT_EQ(Word(image, at), at);
        // These values are what the builder writes for a deleted message; the word at +16 links
        // back to the previous block, and a chain read takes these 16 bytes as text.
        EXPECT_EQ(Word(image, at + 4), 0x1FCu);
        EXPECT_EQ(Word(image, at + 8), 0x210u);
        EXPECT_EQ(Word(image, at + 12), i + 1 < deleted.blocks.size() ? deleted.blocks[i + 1] : 0u);
        EXPECT_EQ(Word(image, at + 16), i > 0 ? deleted.blocks[i - 1] : 0u);
    }
    // Everything up to the last block is intact; the last header is no header at all.
    EXPECT_EQ(Word(image, broken.blocks[1] + 12), broken.blocks[2]);
    // The last block's self word does not match its offset, so a reader that checks it refuses
    // that block.
    EXPECT_NE(Word(image, broken.blocks[2]), broken.blocks[2]);
}

TEST(ImageBuilder, IndexTreeWalksInOrderWithinTheEntryLimit)
{
    // 144 values are split under limits of 51, 4 and 1; the file header keeps the count at 0xC4
    // and the root at 0xE4.
    for (const int limit : {51, 4, 1}) {
        DbxImageBuilder b;
        std::vector<quint32> values;
        for (quint32 i = 0; i < 144; ++i)
            values.push_back(0x100000 + 16 * i);
        const quint32 root = b.AppendIndexTree(values, limit);
        const QByteArray image = b.Bytes();
        EXPECT_EQ(Word(image, 0xC4), 144u);
        EXPECT_EQ(Word(image, 0xE4), root);

        TreeWalk walk {image, {}, 0, 0};
        walk.Walk(0, root, 1);
        EXPECT_EQ(walk.values, values) << "limit " << limit;
        EXPECT_LE(walk.maxEntries, limit);
        EXPECT_GT(walk.depth, limit == 51 ? 1 : 3);
    }
}

TEST(Synth, WritesIndexedLostAndDeletedMessagesThatReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("synth.dbx");
    SynthOptions options;
    options.messages = 400;
    options.lostFraction = 0.2;
    options.deletedFraction = 0.05;
    options.brokenTailFraction = 0.02;
    options.maxNodeEntries = 5;
    options.seed = 7;

    std::vector<SynthMessage> messages;
    std::map<quint64, QByteArray> texts;
    const auto summary = WriteSynthDbx(path, options, [&](const SynthMessage& m, const QByteArray& text) {
        messages.push_back(m);
        texts[m.serial] = text;
    });
    ASSERT_TRUE(summary);
    // 400 messages at 0.2, 0.05 and 0.02 give 80 lost, 20 deleted and 8 with a broken tail, which
    // leaves 292 indexed.
    EXPECT_EQ(summary->lost, 80u);
    EXPECT_EQ(summary->deleted, 20u);
    EXPECT_EQ(summary->brokenTail, 8u);
    EXPECT_EQ(summary->indexed, 292u);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray image = file.readAll();
    EXPECT_EQ(quint64(image.size()), summary->fileSize);

    TreeWalk walk {image, {}, 0, 0};
    walk.Walk(0, Word(image, 0xE4), 1);
    ASSERT_EQ(walk.values.size(), Word(image, 0xC4));
    EXPECT_LE(walk.maxEntries, 5);
    EXPECT_GE(walk.depth, 3);

    // `position` follows the tree's values in step with the messages in the order they were
    // written, so the indexed ones must sit in the tree in that order.
    std::size_t position = 0;
    int scattered = 0;
    for (const SynthMessage& m : messages) {
        std::vector<quint32> visited;
        const QByteArray chain = ReadChain(image, m.first, &visited);
        for (std::size_t i = 1; i < visited.size(); ++i)
            scattered += visited[i] != visited[i - 1] + kBlockSpan;
        switch (m.disposition) {
        case Disposition::Indexed:
            ASSERT_LT(position, walk.values.size());
            EXPECT_EQ(FirstBlockOfRecord(image, walk.values[position++]), m.first);
            // An indexed message must also read back as its whole text, like a lost one.
            [[fallthrough]];
        case Disposition::Lost:
            EXPECT_EQ(chain, texts[m.serial]) << m.serial;
            break;
        case Disposition::Deleted:
            EXPECT_EQ(visited.size(), m.blocks);
            EXPECT_EQ(Word(image, m.first + 8), 0x210u);
            break;
        case Disposition::BrokenTail:
            ASSERT_GE(visited.size(), m.blocks);
            // The block at position m.blocks in the chain carries a self word that does not match
            // its offset.
            EXPECT_NE(Word(image, visited[m.blocks - 1]), visited[m.blocks - 1]);
            break;
        }
    }
    // Every value in the tree is used up, so the index holds no records beyond the indexed
    // messages.
    EXPECT_EQ(position, walk.values.size());
    EXPECT_GT(scattered, 50);
}
