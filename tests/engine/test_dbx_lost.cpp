// The whole-file scan for block headers and the backward rebuild of lost chains.
#include "EngineFixture.h"
#include "engine/model/MailSelection.h"

#include <algorithm>
#include <random>
#include <unordered_map>

using namespace dbxtest;

namespace {

class LostTest : public EngineTest
{
protected:
    // Runs only the scan (and rebuild) on the image, as processing would after the indexed pass.
    void Scan(const DbxImageBuilder& image)
    {
        Open(Write(image));
        m_reader->FindLostMessages(&m_grid, &m_status, false, nullptr, false);
    }

    std::vector<quint64> Candidates() const
    {
        std::vector<quint64> offsets;
        for (std::size_t i = 0; i < m_reader->m_pCandidates->GetCount(); ++i)
            offsets.push_back(m_reader->m_pCandidates->At(i).offset);
        return offsets;
    }
};

TEST_F(LostTest, TinyFilesAreNotScanned)
{
    for (int size : {0, 1, 4}) {
        SCOPED_TRACE(size);
        NewReader();
        m_status.texts.clear();
        m_progress.positions.clear();
        QFile file(m_tmp.filePath("tiny.dbx"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, '\0'));
        file.close();
        ASSERT_TRUE(m_reader->m_file.Open(file.fileName()));
        m_reader->FindLostMessages(&m_grid, &m_status, false, nullptr, false);
        EXPECT_TRUE(Candidates().empty());
        EXPECT_EQ(m_status.texts, QStringList{"Finding lost emails ..."});
        EXPECT_EQ(m_progress.positions, std::vector<int>{0});
        EXPECT_EQ(m_rec.pumps, 0);
    }
}

TEST_F(LostTest, HeadersAreFoundAtEveryOffsetWhereOneFits)
{
    struct Case
    {
        const char* name;
        quint32 size;
        std::vector<quint32> headers;
        std::vector<quint64> found;
        int windows;
    };
    const std::vector<Case> cases = {
        {"100-byte file, header at the last offset that fits", 100, {84}, {84}, 1},
        {"header at 86 would run past the end", 100, {86}, {}, 1},
        {"last offset of a window, read past the window", 200000, {65531, 65532 + 65531}, {65531, 65532 + 65531}, 4},
        {"unaligned offsets", 70000, {0x2501, 0x3003, 65533}, {0x2501, 0x3003, 65533}, 2},
        {"either side of 64 KiB boundaries", 200000, {0xFFFF, 0x1FFEB, 0x20001, 0x2FFFF},
         {0xFFFF, 0x1FFEB, 0x20001, 0x2FFFF}, 4},
        {"first offset of the second window", 70000, {65532}, {65532}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewReader();
        m_progress.positions.clear();
        DbxImageBuilder image;
        image.Resize(c.size);
        for (quint32 at : c.headers) {
            image.Poke32(at, at);
            image.Poke32(at + 12, 0x77); // not a chain end: no rebuild
        }
        image.Resize(c.size);
        Scan(image);
        std::vector<quint64> found = Candidates();
        found.erase(std::remove(found.begin(), found.end(), 0ull), found.end()); // zero bytes at 0
        EXPECT_EQ(found, c.found);
        // 0, one position per window, one once the table of headers is ready for the rebuild
        EXPECT_EQ(int(m_progress.positions.size()) - 2, c.windows);
        m_reader->m_file.Close();
    }
}

TEST_F(LostTest, DeletedChainIsRebuiltBackwardsFromItsLastBlock)
{
    DbxImageBuilder image;
    image.Resize(0x4000);
    const QByteArray text = MailText("scattered", 1200); // three blocks
    const auto blocks = image.PutMessage(text, {0x1000, 0x3000, 0x2000});
    ASSERT_EQ(blocks, (std::vector<quint32>{0x1000, 0x3000, 0x2000}));
    image.MarkDeleted(blocks);
    image.Resize(0x4000);
    Scan(image);
    ASSERT_EQ(RowKeys(), std::vector<quint64>{0x1000});
    EXPECT_EQ(m_grid.GetRow(0)->GetItem(kColSubject)->GetTextColor(), kLostMessageText);
    for (quint32 b : blocks)
        EXPECT_TRUE(m_reader->IsBlockUsed(b));
}

TEST_F(LostTest, OnlyUnusedChainEndsStartARebuild)
{
    DbxImageBuilder image;
    const auto indexed = image.AddMessage(MailText("indexed", 900), Disposition::Indexed);
    const auto broken = image.AddMessage(MailText("broken", 900), Disposition::BrokenTail);
    const auto lost = image.AddMessage(MailText("lost"), Disposition::Lost);
    image.BuildIndex();
    ASSERT_TRUE(List(Write(image)));
    EXPECT_EQ(RowKeys(), (std::vector<quint64>{indexed.blocks[0], lost.blocks[0]}));
    EXPECT_EQ(m_grid.GetRow(0)->GetItem(kColFrom)->GetTextColor(), kGridDefaultColor);
    (void)broken;
}

TEST_F(LostTest, TwoBlocksPointingAtOneTakeTheFirstInTheFile)
{
    DbxImageBuilder image;
    const QByteArray tail = MailText("tail", 100);
    const quint32 x = image.AppendBlock({{}, 512, {}, 0, tail.right(60)});
    const quint32 early = image.AppendBlock({{}, 512, {}, x, tail.left(tail.size() - 60)});
    const quint32 late = image.AppendBlock({{}, 512, {}, x, "X-Late: 1\r\n"});
    Scan(image);
    EXPECT_EQ(m_reader->FindPrevBlock(x), early);
    ASSERT_EQ(RowKeys(), std::vector<quint64>{early});
    EXPECT_FALSE(m_reader->IsBlockUsed(late));
}

TEST_F(LostTest, SelectedRangeRebuildsOnlyChosenLostMessages)
{
    DbxImageBuilder image;
    const auto a = image.AddMessage(MailText("lost a"), Disposition::Lost);
    const auto b = image.AddMessage(MailText("lost b"), Disposition::Lost);
    const QString path = Write(image);
    CMailSelection selection;
    selection.Add(path, b.blocks[0]);
    m_reader->m_nSaveRange = SAVERANGE_SELECTED;
    ASSERT_TRUE(m_reader->ProcessFile(path, &m_grid, &m_status, true, &selection, false));
    ASSERT_EQ(m_rec.saved.size(), 1u);
    EXPECT_TRUE(m_rec.saved[0].bytes.contains("lost b"));
    EXPECT_EQ(m_rec.saved[0].deleted, 1);
    EXPECT_TRUE(m_reader->IsBlockUsed(a.blocks[0])); // walked, recorded, not written
}

// Garbage between real data must neither crash nor list anything without headers.
TEST_F(LostTest, ChanceMatchesWithoutHeadersAreDropped)
{
    DbxImageBuilder image;
    for (quint32 at = 0x3000; at < 0x8000; at += 0x400) {
        image.Resize(at + 0x400);
        image.Poke32(at, at);
        image.Poke32(at + 8, 0x40);
        image.Poke32(at + 12, at == 0x3000 ? 0 : at - 0x400); // a long backward chain of junk
    }
    Scan(image);
    EXPECT_EQ(m_grid.GetRowCount(), 0);
}

} // namespace

namespace {

// Candidates as the scan could find them, in ascending offset order.
std::vector<BlockCandidate> SparseCandidates(std::mt19937& random)
{
    // Across 64 KiB boundaries, next blocks repeated, 0, at the ends of the 32-bit range.
    std::vector<BlockCandidate> items;
    quint64 offset = 0;
    for (int i = 0; i < 20000; ++i) {
        offset += 1 + random() % (i % 100 == 0 ? 0x30000 : 700);
        if (offset > 0xFFFFFF00ull)
            break;
        BlockCandidate c;
        c.offset = offset;
        c.next = random() % 5 == 0 ? 0 : random() % 3 == 0 ? offset + 528 : random() % 0x1000000 * 0x100;
        items.push_back(c);
    }
    BlockCandidate last;
    last.offset = 0xFFFFFFF0ull;
    last.next = 0xFFFFFFFFull;
    items.push_back(last);
    return items;
}

// Damaged records where every `step` bytes holds its own offset: a page of the file holds up to a
// thousand headers. `pointAnywhere`: most name the last header of a random page, some the next
// header (else each names the header 12 bytes on, as such words do when they follow one another).
std::vector<BlockCandidate> DenseCandidates(std::mt19937& random, quint64 step, bool pointAnywhere)
{
    constexpr quint64 kStart = 0x20000;
    constexpr quint64 kPages = 1100; // more headers than one batch of the predecessors' look-ups
    std::vector<BlockCandidate> items;
    for (quint64 offset = kStart; offset < kStart + kPages * 4096; offset += step) {
        BlockCandidate c;
        c.offset = offset;
        c.next = !pointAnywhere ? offset + 12 : random() % 4 == 0 ? offset + step : kStart + random() % kPages * 4096 + 4096 - step;
        items.push_back(c);
    }
    return items;
}

} // namespace

// The rebuild's lookups answer as a plain search of the list, wherever the offsets and next
// blocks lie and however many headers a page of the file holds.
TEST(CandidateListTest, LookupsAnswerAsASearchOfTheList)
{
    std::mt19937 random(23);
    const struct
    {
        const char* name;
        std::vector<BlockCandidate> items;
    } layouts[] = {
        {"sparse", SparseCandidates(random)},
        {"every 8 bytes, pointing anywhere", DenseCandidates(random, 8, true)},
        {"every 4 bytes, pointing 12 on", DenseCandidates(random, 4, false)},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::vector<BlockCandidate>& items = layout.items;
        // What a search of the list answers: the position of an offset, the first to name a next.
        std::unordered_map<quint64, std::ptrdiff_t> positionOf;
        std::unordered_map<quint64, std::ptrdiff_t> firstNaming;
        for (std::size_t i = 0; i < items.size(); ++i) {
            positionOf.emplace(items[i].offset, std::ptrdiff_t(i));
            firstNaming.emplace(items[i].next, std::ptrdiff_t(i));
        }
        const auto lookUp = [](const auto& map, quint64 key) {
            const auto it = map.find(key);
            return it == map.end() ? std::ptrdiff_t(-1) : it->second;
        };
        CandidateList list;
        for (const BlockCandidate& c : items)
            list.AddTail(c);
        for (bool prepared : {false, true}) {
            SCOPED_TRACE(prepared ? "prepared" : "before PrepareFindPrev");
            if (prepared)
                list.PrepareFindPrev();
            for (int i = 0; i < 3000; ++i) {
                const BlockCandidate& c = items[random() % items.size()];
                const quint64 askOffset = random() % 2 ? c.offset : c.offset + 1;
                ASSERT_EQ(list.FindOffset(askOffset), lookUp(positionOf, askOffset)) << askOffset;
                // A hint that is wrong must not change the answer.
                ASSERT_EQ(list.FindOffset(askOffset, std::ptrdiff_t(random() % items.size())), lookUp(positionOf, askOffset))
                    << askOffset;
                const quint64 askNext = random() % 2 ? c.next : random() % 0x100000000ull;
                const std::ptrdiff_t prev = lookUp(firstNaming, askNext);
                ASSERT_EQ(list.FindPrev(askNext), prev < 0 ? 0 : items[std::size_t(prev)].offset) << askNext;
                if (prepared) {
                    const auto lower = std::lower_bound(items.begin(), items.end(), askOffset,
                                                        [](const BlockCandidate& x, quint64 o) { return x.offset < o; });
                    ASSERT_EQ(list.LowerBound(askOffset), std::size_t(lower - items.begin())) << askOffset;
                }
            }
        }
        // The rebuild steps back by position: the same first candidate that FindPrev names.
        list.PreparePredecessors();
        for (std::size_t i = 0; i < items.size(); ++i)
            ASSERT_EQ(list.PredecessorOf(i), lookUp(firstNaming, items[i].offset)) << items[i].offset;
    }
}
