// A message whose blocks lie out of file order (a folder whose freed blocks were reused) is read
// about as the same message in order is: each block once or twice, never a window a block.
#include "EngineFixture.h"
#include "engine/dbx/ChainExtents.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <random>

using namespace dbxtest;

namespace {

class ScatteredChainTest : public EngineTest
{
};

// What the disk is asked for, as a multiple of the message's text, while the preview writes its
// file (the chain measured, then written) and while a listing decodes it (the chain measured on
// the window's thread, then followed and parsed by a decoding thread, or rebuilt when lost).
TEST_F(ScatteredChainTest, EachBlockIsReadAboutOnce)
{
    struct Case
    {
        const char* name;
        bool shuffled;
        Disposition disposition;
        double previewAtMost; // bytes asked for / text bytes
        double listAtMost;    // bytes asked for / file bytes (the listing scans the whole file once)
    };
    const std::vector<Case> cases = {
        {"in file order, indexed", false, Disposition::Indexed, 2.5, 8.0},
        {"shuffled, indexed", true, Disposition::Indexed, 2.5, 8.0},
        {"shuffled, lost (rebuilt from its last block)", true, Disposition::Lost, 2.5, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewReader();
        DbxImageBuilder image;
        image.AddMessage(MailText("before"), Disposition::Indexed);
        const QByteArray text = MailText(c.name, 3 * 1024 * 1024);
        const quint32 base = (image.Size() + 3) / 4 * 4;
        const std::vector<quint32> placed =
            c.shuffled ? ShuffledBlocks(base, BlocksFor(text.size()), 11) : std::vector<quint32>{};
        const AddedMessage added = image.AddMessage(text, c.disposition, placed);
        image.AddMessage(MailText("after"), Disposition::Indexed);
        image.BuildIndex();
        const QString path = Write(image);

        ASSERT_TRUE(List(path));
        EXPECT_EQ(m_grid.GetRowCount(), 3);
        const double listed = double(m_reader->m_file.BytesRequested()) / image.Size();
        EXPECT_LE(listed, c.listAtMost);

        const quint64 before = m_reader->m_file.BytesRequested();
        ASSERT_TRUE(m_reader->PreviewMessage(added.blocks.front(), 0));
        const double previewed = double(m_reader->m_file.BytesRequested() - before) / text.size();
        EXPECT_LE(previewed, c.previewAtMost);
        QFile file(m_reader->m_mailInfo.m_strPreviewFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == text);
        std::printf("[          ] %s: list %.2fx the file, preview %.2fx the text\n", c.name, listed, previewed);
    }
}

// A long message whose blocks are shuffled over more of the file than a few thousand slabs: each
// stretch of it is read about once while its chain is followed, and once more for its text, never
// again and again as the chain comes back to where it was before.
TEST_F(ScatteredChainTest, AChainShuffledOverALongStretchReadsItOnce)
{
    constexpr quint32 kBlocks = 280'000; // 148 MB of blocks
    DbxImageBuilder image;
    const quint32 base = (image.Size() + 3) / 4 * 4;
    const std::vector<quint32> placed = ShuffledBlocks(base, kBlocks, 5);
    const QByteArray text = MailText("long", int(kBlocks) * 512 - 400);
    const AddedMessage added = image.AddMessage(text, Disposition::Indexed, placed);
    image.BuildIndex();
    const QString path = Write(image);
    const double stretch = double(kBlocks) * kBlockSpan;

    struct Case
    {
        const char* name;
        bool markOnly;
        double atMost; // bytes asked for / bytes of the stretch
    };
    for (const Case& c : {Case {"followed", true, 1.3}, Case {"followed and written", false, 2.3}}) {
        SCOPED_TRACE(c.name);
        NewReader();
        ASSERT_TRUE(m_reader->m_file.Open(path));
        QString name = QStringLiteral("long.eml");
        ASSERT_TRUE(m_reader->ExtractMessage(m_tmp.path(), name, added.blocks.front(), 0, c.markOnly));
        const double read = double(m_reader->m_file.BytesRequested()) / stretch;
        std::printf("[          ] %s: %.2fx the stretch\n", c.name, read);
        EXPECT_LE(read, c.atMost);
        if (!c.markOnly) {
            EXPECT_EQ(QFileInfo(m_tmp.filePath(name)).size(), text.size());
        }
    }
}

// The chain's ranges answer as a plain list of them would, however they lie.
TEST(ChainExtentsTest, AnswersAsTheListOfRangesTaken)
{
    struct Case
    {
        const char* name;
        std::function<std::vector<std::pair<quint64, quint64>>(std::mt19937&)> ranges;
    };
    const auto blocks = [](std::vector<quint64> starts, quint64 size) {
        std::vector<std::pair<quint64, quint64>> ranges;
        for (quint64 s : starts)
            ranges.emplace_back(s, s + size);
        return ranges;
    };
    const std::vector<Case> cases = {
        {"forwards through neighbouring blocks",
         [&](std::mt19937&) {
             std::vector<quint64> starts;
             for (quint64 i = 0; i < 3000; ++i)
                 starts.push_back(0x2600 + i * 528);
             return blocks(starts, 528);
         }},
        {"blocks shuffled over a region, some looping back",
         [&](std::mt19937& random) {
             std::vector<quint64> starts;
             for (quint64 i = 0; i < 3000; ++i)
                 starts.push_back(0x10000 + i * 528);
             std::shuffle(starts.begin(), starts.end(), random);
             for (int i = 0; i < 300; ++i)
                 starts.insert(starts.begin() + random() % starts.size(), starts[random() % starts.size()] + random() % 528);
             return blocks(starts, 528);
         }},
        {"tiny blocks, more of them in a 4 KiB piece than it holds in place",
         [&](std::mt19937& random) {
             std::vector<quint64> starts;
             for (quint64 i = 0; i < 2000; ++i)
                 starts.push_back(0x8000 + i * 16);
             std::shuffle(starts.begin(), starts.end(), random);
             return blocks(starts, 16);
         }},
        {"runs that cross pieces after jumps back, ranges of any size",
         [&](std::mt19937& random) {
             std::vector<std::pair<quint64, quint64>> ranges;
             quint64 at = 0x100000;
             for (int i = 0; i < 3000; ++i) {
                 if (random() % 4 == 0)
                     at = 0x1000 + random() % 0x100000; // a jump, mostly backwards
                 const quint64 size = 1 + random() % 9000;
                 ranges.emplace_back(at, at + size);
                 at += size;
             }
             return ranges;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(17);
        CChainExtents extents;
        extents.Take(1, 2);
        extents.Clear(); // a fresh chain knows nothing of the last one
        std::vector<std::pair<quint64, quint64>> taken;
        const auto overlaps = [&taken](quint64 begin, quint64 end) {
            return std::any_of(taken.begin(), taken.end(), [&](const auto& r) { return r.first < end && begin < r.second; });
        };
        for (const auto& [begin, end] : c.ranges(random)) {
            const bool expected = overlaps(begin, end);
            ASSERT_EQ(extents.Overlaps(begin, end), expected) << begin << ".." << end;
            ASSERT_EQ(extents.Overlaps(begin, begin + 1), overlaps(begin, begin + 1)) << begin;
            if (!expected) {
                extents.Take(begin, end);
                taken.emplace_back(begin, end);
            }
        }
        for (int i = 0; i < 20000; ++i) {
            const quint64 at = random() % 0x300000;
            const quint64 end = at + 1 + random() % 600;
            ASSERT_EQ(extents.Overlaps(at, end), overlaps(at, end)) << at << ".." << end;
        }
    }
}

} // namespace
