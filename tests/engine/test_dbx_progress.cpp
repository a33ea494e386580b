// The progress bar of a run whose chains jump around the file: it moves with the messages that are
// output, not with those merely handed out to the decoding threads, never goes back within a pass
// and stands at its end only once the pass has ended.
#include "EngineFixture.h"
#include "engine/dbx/UiSinks.h"

using namespace dbxtest;

namespace {

constexpr quint32 kRegion = 0x4000;
constexpr quint32 kBlocksPerMessage = 250;

// Each position with the rows that the grid held when it was set.
struct RowsAtPosition : CDbxProgressBar
{
    const CMailGrid* grid = nullptr;
    std::vector<std::pair<int, int>> seen;
    void SetPos(int position) override { seen.emplace_back(position, grid->GetRowCount()); }
};

class ProgressTest : public EngineTest
{
protected:
    // `indexed` then `lost` messages of the same size, every block of every one at a random place in
    // a region of the file: following any chain jumps back and forth.
    QString WriteJumping(int indexed, int lost)
    {
        DbxImageBuilder image;
        const int count = indexed + lost;
        const std::vector<quint32> places = ShuffledBlocks(kRegion, quint32(count) * kBlocksPerMessage, 7);
        for (int m = 0; m < count; ++m) {
            const auto from = places.begin() + std::ptrdiff_t(m) * kBlocksPerMessage;
            const QByteArray text = MailText(QStringLiteral("message %1").arg(m), int(kBlocksPerMessage - 1) * 512);
            image.AddMessage(text, m < indexed ? Disposition::Indexed : Disposition::Lost,
                             std::vector<quint32>(from, from + kBlocksPerMessage));
        }
        if (indexed > 0)
            image.BuildIndex();
        return Write(image);
    }
};

TEST_F(ProgressTest, TheBarMovesWithTheMessagesOutput)
{
    struct Case
    {
        const char* name;
        int indexed;
        int lost;
    };
    // Six indexed chains jump more often than it takes for the scan to be made early, while the
    // indexed pass follows them.
    const Case cases[] = {
        {"lost messages only, scanned in their pass", 0, 8},
        {"indexed messages that made the scan early, then lost ones", 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteJumping(c.indexed, c.lost);
        RowsAtPosition bar;
        bar.grid = &m_grid;
        m_reader = std::make_unique<CDbxReader>(&bar);
        m_reader->m_strTempDir = m_tmp.path() + "/";
        m_rec = CallbackRecorder();
        m_rec.Attach(*m_reader);
        ASSERT_TRUE(List(path));
        ASSERT_EQ(m_grid.GetRowCount(), c.indexed + c.lost);

        // Two passes, each from 0 up to 100, where the bar goes back only once.
        std::vector<std::vector<std::pair<int, int>>> passes(1);
        for (std::size_t i = 0; i < bar.seen.size(); ++i) {
            if (i > 0 && bar.seen[i].first < bar.seen[i - 1].first)
                passes.emplace_back();
            passes.back().push_back(bar.seen[i]);
        }
        ASSERT_EQ(passes.size(), 2u);
        for (auto& pass : passes) {
            EXPECT_EQ(pass.front().first, 0);
            EXPECT_EQ(pass.back().first, 100);
            pass.pop_back();
            for (const auto& [position, rows] : pass)
                EXPECT_LT(position, 100) << "rows " << rows;
        }
        // Before its end, the indexed pass stands no further than the share of its messages output.
        for (const auto& [position, rows] : passes[0])
            EXPECT_LE(position, 100 * rows / std::max(1, c.indexed)) << "rows " << rows;
        // While at most half of the lost messages are out, the bar is at most three quarters of the
        // way through their pass.
        for (const auto& [position, rows] : passes[1]) {
            if (2 * (rows - c.indexed) <= c.lost) {
                EXPECT_LE(position, 75) << "lost rows " << rows - c.indexed;
            }
        }
        m_reader.reset();
        m_grid.RemoveAll();
    }
}

} // namespace
