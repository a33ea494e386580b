// Grid rows keep every value as it was set, whichever column and type, and cells know their row.
#include "engine/model/MailGrid.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// Keeps only cell changes, as row and column pairs in the order they came; the other notices are
// ignored.
struct Recorder : CMailGridObserver
{
    std::vector<std::pair<const CMailGridRow*, int>> changed;
    void OnRowsAboutToBeRemoved() override {}
    void OnRowsRemoved() override {}
    void OnRowAboutToBeAdded(int) override {}
    void OnRowAdded(int) override {}
    void OnCellChanged(const CMailGridRow* row, int column) override { changed.emplace_back(row, column); }
};

TEST(MailGridTest, ValuesOfAnyTypeInAnyColumnComeBackUnchanged)
{
    // The values cross null, an empty string, a 64-bit number above 32 bits, a negative qint64, a
    // date and a list, so a cell that narrowed or converted them would be caught.
    const std::vector<QVariant> values = {
        QVariant(), QVariant(true), QVariant(false), QVariant(QStringLiteral("text")), QVariant(QString()),
        QVariant::fromValue<quint64>(0xFFFFFFFF12345678ull), QVariant(42), QVariant(qint64(-5)),
        QVariant(QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC)), QVariant(QStringList{"a", "b"})};
    CMailGrid grid;
    std::unique_ptr<CMailGridRow> row = grid.CreateRow();
    for (int column = 0; column < kMailGridColumns; ++column) {
        // Each value replaces the one before, so every change of form is crossed once.
        for (std::size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "column " << column << " value " << i);
            CMailGridCell* cell = row->GetItem(column);
            // Odd steps store the value hidden and even steps store it shown, and IsValueShown
            // must follow whichever came last.
            if (i % 2)
                cell->SetHiddenValue(values[i]);
            else
                cell->SetValue(values[i], false);
            EXPECT_EQ(cell->IsValueShown(), i % 2 == 0);
            // The type is compared as well, since values of different types can still compare
            // equal.
            EXPECT_EQ(cell->GetValue().metaType(), values[i].metaType());
            EXPECT_EQ(cell->GetValue(), values[i]);
            EXPECT_EQ(cell->GetValue().isNull(), values[i].isNull());
            EXPECT_EQ(cell->GetParentRow(), row.get());
            EXPECT_EQ(cell->GetColumn(), column);
        }
    }
}

TEST(MailGridTest, CellsKeepTheirOwnValuesAndLooks)
{
    CMailGrid grid;
    Recorder recorder;
    grid.SetObserver(&recorder);
    // Cells filled before AddRow raise no notices, since the row is not yet in the grid.
    std::unique_ptr<CMailGridRow> made = grid.CreateRow();
    made->GetItem(kColFrom)->SetValue(QStringLiteral("from"), false);
    made->GetItem(kColSubject)->SetValue(QStringLiteral("subject"), false);
    made->GetItem(kColDate)->SetValue(QStringLiteral("date"), false);
    made->GetItem(kColKey)->SetHiddenValue(QVariant::fromValue<quint64>(0x1234));
    made->GetItem(kColCheck)->MakeCheckCell();
    made->GetItem(kColCheck)->SetValue(true, false);
    made->GetItem(kColAttachment)->SetImage(5, false);
    made->GetItem(kColSubject)->SetTextColor(kLostMessageText, false);
    made->GetItem(kColIcon)->SetBackgroundColor(kRowCheckedBackground, false);
    made->GetItem(kColDate)->AllowEdit(false);
    CMailGridRow* row = grid.AddRow(std::move(made));
    EXPECT_TRUE(recorder.changed.empty());

    EXPECT_EQ(row->GetItem(kColFrom)->GetValue().toString(), "from");
    EXPECT_EQ(row->GetItem(kColSubject)->GetValue().toString(), "subject");
    EXPECT_EQ(row->GetItem(kColDate)->GetValue().toString(), "date");
    // The row's key is the hidden value of kColKey, and its checked state is the value of
    // kColCheck.
    EXPECT_EQ(row->GetKey(), 0x1234u);
    EXPECT_TRUE(row->IsChecked());
    EXPECT_TRUE(row->GetItem(kColCheck)->IsCheckCell());
    EXPECT_FALSE(row->GetItem(kColFrom)->IsCheckCell());
    EXPECT_EQ(row->GetItem(kColAttachment)->GetImage(), 5);
    EXPECT_EQ(row->GetItem(kColIcon)->GetImage(), kNoImage);
    EXPECT_EQ(row->GetItem(kColSubject)->GetTextColor(), kLostMessageText);
    EXPECT_EQ(row->GetItem(kColFrom)->GetTextColor(), kGridDefaultColor);
    EXPECT_EQ(row->GetItem(kColIcon)->GetBackgroundColor(), kRowCheckedBackground);
    EXPECT_TRUE(row->GetItem(kColDate)->IsReadOnly());
    EXPECT_FALSE(row->GetItem(kColFrom)->IsReadOnly());
    // Columns outside 0 to kMailGridColumns − 1 give null rather than a cell.
    EXPECT_EQ(row->GetItem(kMailGridColumns), nullptr);
    EXPECT_EQ(row->GetItem(-1), nullptr);

    // A row in the grid reports its changes, with the cell's own row and column.
    row->GetItem(kColCheck)->SetValue(false);
    row->GetItem(kColSubject)->SetImage(1);
    EXPECT_FALSE(row->IsChecked());
    // The notices arrive in the order the calls were made, each naming the row the cell belongs
    // to.
    const std::vector<std::pair<const CMailGridRow*, int>> expected = {{row, kColCheck}, {row, kColSubject}};
    EXPECT_EQ(recorder.changed, expected);
}

} // namespace
