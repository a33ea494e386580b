// The message list pane: caption texts, columns, rows arriving in batches, previews on release,
// the check cell and the Space key, sorting that keeps every row's check, colours and key.
#include "engine/model/MailCheckItem.h"
#include "views/CaptionBar.h"
#include "views/MailCheckDelegate.h"
#include "views/MailGridModel.h"
#include "views/MailGridSortProxy.h"
#include "views/TorvaneListView.h"

#include <QHeaderView>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "ViewsFixture.h"

namespace {

const QString kStartCaption = QStringLiteral("Please select and list the .DBX file with 'Open' button");

// Fixture that shows one CTorvaneListView at 900×400, keeps grid pointing at its grid, and
// collects the window messages the view sends in recorder. recorder is declared before view, so it
// is constructed first and destroyed last.
class ListViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // grid is taken before ShowActive, so every helper below works on the grid that is
        // actually shown. The 900×400 size gives the geometry CaptionTexts expects: a caption 25
        // high above a grid of 375.
        grid = &view.GetGrid();
        ShowActive(view, 900, 400);
    }

    // Rows as the engine adds them, announced to the view.
    void AddRows(std::initializer_list<MailRowValues> rows)
    {
        // Each row goes into the engine's row store first; the model may hold rows back for
        // batching, so the processEvents that follows lets it announce them before the test reads
        // the view.
        for (const MailRowValues& values : rows)
            AddMessageRow(*grid->GetMailGrid(), values);
        QApplication::processEvents();
    }
    void AddThree()
    {
        // Keys are 0x1000, 0x1'8000'0000 and 0x3000 for rows 0 to 2. The middle key is wider than
        // 32 bits, so its previews carry 0x8000'0000. Row 1 is the one with an attachment image,
        // and row 2 the grey, red-texted one. By date the rows ascend as 2, 0, 1.
        AddRows({MailRow("bob@x", "beta", "Tue, 03 Jan 2006 10:00:00", 0x1000),
                 MailRow("Ann@x", "Alpha", "Mon, 01 Jan 2007 09:00:00", 0x1'8000'0000, true),
                 MailRow("carl@x", "gamma", "Sun, 01 Jan 2006 23:59:59", 0x3000, false, true)});
    }

    QRect CellRect(const CMailGridRow* row, int column) const
    {
        // IndexOf maps an engine row to wherever the view currently shows it, so clicks land on
        // that row even after sorting.
        return grid->visualRect(grid->IndexOf(row, column));
    }
    void Click(const CMailGridRow* row, int column, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(grid->viewport(), button, Qt::NoModifier, CellRect(row, column).center());
    }
    // Position in the row store, which is the order rows were added. This differs from the shown
    // order once a sort is active; ShownRows gives that order.
    CMailGridRow* Row(int position) const { return grid->GetRow(position); }
    // The rows in the order the view shows them.
    std::vector<CMailGridRow*> ShownRows() const
    {
        std::vector<CMailGridRow*> rows;
        // Walks the view's model rows top to bottom and maps each back to its engine row with
        // RowOf.
        for (int i = 0; i < grid->model()->rowCount(); ++i)
            rows.push_back(grid->RowOf(grid->model()->index(i, 0)));
        return rows;
    }
    void ClickHeader(int column)
    {
        QHeaderView* header = grid->horizontalHeader();
        // Aims at the middle of the section. sectionViewportPosition already allows for horizontal
        // scrolling.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    }

    // Expected preview message: wParam 0, and lParam built from the key by PreviewParam.
    static RecordedMessage Preview(quint64 key) { return {UM_PREVIEW_MESSAGE, 0, CMailCheckItem::PreviewParam(key)}; }
    static RecordedMessage GridCheck(const CMailGridRow* row, qintptr value)
    {
        // Expected check message: the engine row's address as wParam. The tests expect -1 after a
        // row becomes checked and 0 after it becomes unchecked.
        return {UM_GRID_CHECK, reinterpret_cast<quintptr>(row), value};
    }

    MessageRecorder recorder;
    CTorvaneListView view;
    CMailGridCtrl* grid = nullptr;
};

// Checks the caption text before and after a file is set. ShowItemCount changes nothing while the
// grid is empty. With rows it writes the count and the file path into one sentence.
TEST_F(ListViewTest, CaptionTexts)
{
    EXPECT_EQ(view.CaptionText(), kStartCaption);
    EXPECT_EQ(view.m_wndCaption->geometry(), QRect(0, 0, 900, 25));
    EXPECT_EQ(grid->geometry(), QRect(0, 25, 900, 375));

    const QIcon icon = view.m_imgRows.ExtractIcon(0);
    view.SetFileCaption(QStringLiteral("C:\\mail\\Inbox.dbx"), icon);
    EXPECT_EQ(view.CaptionText(), QStringLiteral("C:\\mail\\Inbox.dbx"));
    // The icon is compared through cacheKey, which identifies the same icon data.
    EXPECT_EQ(view.m_wndCaption->GetCaptionIcon().cacheKey(), icon.cacheKey());
    view.ShowItemCount(QIcon()); // no rows: left as it is
    EXPECT_EQ(view.CaptionText(), QStringLiteral("C:\\mail\\Inbox.dbx"));

    AddThree();
    view.ShowItemCount(QIcon());
    EXPECT_EQ(view.CaptionText(), QStringLiteral("Total Items (3 ) Please select recovered emails to preview them "
                                                 "(C:\\mail\\Inbox.dbx )"));
    EXPECT_EQ(view.m_wndCaption->GetCaptionIcon().cacheKey(), icon.cacheKey()); // a null icon keeps it
}

// Checks the layout: seven model columns. The first three are fixed at 40, 20 and 20, and the next
// three resize. The last, kColKey, is hidden. Headers cannot be moved, and a click selects a cell,
// not a row.
TEST_F(ListViewTest, ColumnsAndImages)
{
    const int widths[] = {40, 20, 20, 150, 200, 200};
    const bool fixed[] = {true, true, true, false, false, false};
    QHeaderView* header = grid->horizontalHeader();
    EXPECT_EQ(grid->model()->columnCount(), 7);
    for (int column = 0; column < 6; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(header->sectionSize(column), widths[column]);
        EXPECT_EQ(header->sectionResizeMode(column) == QHeaderView::Fixed, fixed[column]);
        EXPECT_FALSE(grid->isColumnHidden(column));
    }
    EXPECT_TRUE(grid->isColumnHidden(kColKey));
    EXPECT_FALSE(header->sectionsMovable());
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectItems);
    const QStringList titles = {"Importance", "Icon", "Attachment", "From", "Subject", "Date/Time", "Message Id"};
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(grid->model()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(), titles[column]);
    // HeaderImage swaps images 0 and 1 for the first two columns and keeps image 2 for the third.
    EXPECT_EQ(CMailGridModel::HeaderImage(0), 1);
    EXPECT_EQ(CMailGridModel::HeaderImage(1), 0);
    EXPECT_EQ(CMailGridModel::HeaderImage(2), 2);
    EXPECT_EQ(view.m_imgHeader.GetImageCount(), 4);
    // Every one of the eleven row images must render at 16×16; the index is printed on failure.
    EXPECT_EQ(view.m_imgRows.GetImageCount(), 11);
    for (int i = 0; i < view.m_imgRows.GetImageCount(); ++i)
        EXPECT_FALSE(view.m_imgRows.ExtractIcon(i).pixmap(16, 16).isNull()) << i;
}

// Each cell is read from the view's model through IndexOf, so the values are those a delegate
// would paint.
TEST_F(ListViewTest, RowsShowTheirCellsAndColours)
{
    AddThree();
    const QAbstractItemModel* model = grid->model();
    const auto cell = [&](const CMailGridRow* row, int column, int role) {
        return model->data(grid->IndexOf(row, column), role);
    };
    EXPECT_EQ(cell(Row(0), kColCheck, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(cell(Row(0), kColSubject, Qt::DisplayRole).toString(), QStringLiteral("beta"));
    EXPECT_FALSE(cell(Row(0), kColIcon, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(cell(Row(0), kColAttachment, Qt::DecorationRole).isValid());
    EXPECT_TRUE(cell(Row(1), kColAttachment, Qt::DecorationRole).isValid());
    for (int column = 0; column < kMailGridColumns; ++column) {
        SCOPED_TRACE(column);
        // Row 2 is grey in every column, but its text colour is set only from kColFrom onward. Row
        // 0 has no text colour anywhere, and no cell is editable.
        EXPECT_EQ(cell(Row(2), column, Qt::BackgroundRole).value<QColor>(), QColor(0xE5, 0xE5, 0xE5));
        EXPECT_EQ(cell(Row(2), column, Qt::ForegroundRole).isValid(), column >= kColFrom);
        EXPECT_FALSE(cell(Row(0), column, Qt::ForegroundRole).isValid());
        EXPECT_FALSE(model->flags(grid->IndexOf(Row(0), column)) & Qt::ItemIsEditable);
    }
    EXPECT_EQ(cell(Row(2), kColFrom, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_TRUE(cell(Row(1), kColKey, Qt::DisplayRole).toString().isEmpty()); // the key never shows

    // Unchecking turns the row white and leaves the red text red.
    for (int column = 0; column < kMailGridColumns; ++column)
        Row(2)->GetItem(column)->SetBackgroundColor(kRowUncheckedBackground);
    // The background change is read only after one event-loop turn, the same way the rows
    // themselves reach the view.
    QApplication::processEvents();
    EXPECT_EQ(cell(Row(2), kColDate, Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(cell(Row(2), kColDate, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
}

TEST_F(ListViewTest, RowsArriveInBatchesNeverAheadOfTheModel)
{
    // Three full batches plus 17 rows. The loop checks after every addition that the view never
    // counts more rows than the engine holds.
    const int kRows = 3 * CMailGridModel::kMaxBatch + 17;
    QSignalSpy inserted(grid->GridModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(grid->GridModel(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < kRows; ++i) {
        AddMessageRow(*grid->GetMailGrid(), MailRow("f", QString::number(i), "", 0x100 + i));
        ASSERT_LE(grid->model()->rowCount(), grid->GetRowCount());
    }
    EXPECT_EQ(grid->model()->rowCount(), 3 * CMailGridModel::kMaxBatch); // whole batches so far
    QApplication::processEvents();                                        // the next turn brings the rest
    EXPECT_EQ(grid->model()->rowCount(), kRows);
    // Four insert signals: one for each full batch during the loop and one for the 17 left over. A
    // count of zero resets shows rows are inserted, never rebuilt.
    EXPECT_EQ(inserted.count(), 4);
    EXPECT_EQ(resets.count(), 0);

    grid->RemoveAll();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    AddMessageRow(*grid->GetMailGrid(), MailRow("f", "s", "", 1));
    // This row is not announced yet; if RemoveAll kept it, the next turn would bring a row back
    // into an emptied view.
    grid->RemoveAll(); // rows still waiting for announcement go with the others
    QApplication::processEvents();
    EXPECT_EQ(grid->model()->rowCount(), 0);
}

// Left or right release on a non-check cell previews the row, but only when the row differs from
// the last one previewed. Row 1's key 0x1'8000'0000 arrives as its low 32 bits.
TEST_F(ListViewTest, MouseReleaseOutsideTheCheckColumnPreviewsOnce)
{
    AddThree();
    Click(Row(1), kColSubject);
    EXPECT_EQ(recorder.Take(), (std::vector{Preview(0x8000'0000)})); // low 32 bits of the key
    Click(Row(1), kColFrom);                                       // same row: nothing
    Click(Row(1), kColDate, Qt::RightButton);
    EXPECT_TRUE(recorder.messages.empty());
    Click(Row(2), kColFrom, Qt::RightButton);
    EXPECT_EQ(recorder.Take(), (std::vector{Preview(0x3000)}));
    // The grid keeps focus after sending the preview.
    EXPECT_TRUE(grid->hasFocus());

    // A new listing forgets the last preview.
    view.SetFileCaption("C:\\b.dbx");
    Click(Row(2), kColSubject);
    EXPECT_EQ(recorder.Take(), (std::vector{Preview(0x3000)}));
}

TEST_F(ListViewTest, UpDownPreviewOnRelease)
{
    AddThree();
    Click(Row(0), kColSubject);
    recorder.Take();
    // The handler runs while the view sends each message, as the frame does. The later focus check
    // shows the grid still has focus after being disabled and re-enabled inside it.
    recorder.onMessage = [&](const CWindowMessage&) { // the frame disables and enables the grid
        grid->setEnabled(false);
        grid->setEnabled(true);
    };
    // A press only moves the current row; the preview waits for the release.
    SendKey(grid, QEvent::KeyPress, Qt::Key_Down);
    EXPECT_TRUE(recorder.messages.empty());
    SendKey(grid, QEvent::KeyRelease, Qt::Key_Down);
    EXPECT_EQ(recorder.Take(), (std::vector{Preview(0x8000'0000)}));
    EXPECT_TRUE(grid->hasFocus());
    SendKey(grid, QEvent::KeyRelease, Qt::Key_Up); // row unchanged and handed on already
    EXPECT_TRUE(recorder.messages.empty());
    TapKey(grid, Qt::Key_Up);
    EXPECT_EQ(recorder.Take(), (std::vector{Preview(0x1000)}));
    TapKey(grid, Qt::Key_Right); // other keys move the active cell without a preview
    EXPECT_TRUE(recorder.messages.empty());
}

// Space toggles the check only when the current cell is in the check column. A held Space (three
// presses) still toggles once, at the release. The message value follows the new state: -1 for
// checked, 0 for unchecked.
TEST_F(ListViewTest, SpaceTogglesTheCheckColumnOnly)
{
    AddThree();
    Row(0)->GetItem(kColCheck)->SetValue(false);
    grid->SetCurSel(Row(0), kColCheck);
    TapKey(grid, Qt::Key_Space, 3); // held: one toggle at the release
    EXPECT_EQ(recorder.Take(), (std::vector{GridCheck(Row(0), -1)}));
    EXPECT_TRUE(Row(0)->IsChecked());
    TapKey(grid, Qt::Key_Space);
    EXPECT_EQ(recorder.Take(), (std::vector{GridCheck(Row(0), 0)}));
    EXPECT_FALSE(Row(0)->IsChecked());
    EXPECT_TRUE(grid->hasFocus());

    grid->SetCurSel(Row(0), kColSubject);
    TapKey(grid, Qt::Key_Space);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_FALSE(Row(0)->IsChecked());
}

TEST_F(ListViewTest, CheckCellTogglesOnLeftReleaseAndDoubleClickOnly)
{
    AddThree();
    QWidget* vp = grid->viewport();
    // The centre of row 1's check cell; focus is cleared so the test can see that the release
    // gives focus back.
    const QPoint at = CellRect(Row(1), kColCheck).center();
    grid->clearFocus();

    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(recorder.messages.empty()); // a press changes nothing
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(recorder.Take(), (std::vector{GridCheck(Row(1), 0), Preview(0x8000'0000)}));
    EXPECT_FALSE(Row(1)->IsChecked());
    EXPECT_TRUE(grid->hasFocus());

    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, at); // the same row again: previews again
    // Unlike a click on another column, a toggle on the same row previews again.
    EXPECT_EQ(recorder.Take(), (std::vector{GridCheck(Row(1), -1), Preview(0x8000'0000)}));

    QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseClick(vp, Qt::MiddleButton, Qt::NoModifier, at);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_TRUE(Row(1)->IsChecked());

    // The number of toggles a double click makes is not fixed here. The test only requires that
    // they come as check-then-preview pairs and that the last message is a preview.
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, at);
    const auto messages = recorder.Take();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), Preview(0x8000'0000));
    EXPECT_EQ(messages.size() % 2, 0u); // every toggle sends both, check first
    for (size_t i = 0; i < messages.size(); i += 2)
        EXPECT_EQ(messages[i].message, UM_GRID_CHECK);
}

TEST_F(ListViewTest, DisabledGridSendsNothing)
{
    // The main window disables the grid while it lists, saves or previews; Qt still shows the
    // input of a disabled widget to its event filters.
    AddThree();
    // Every kind of input is tried here: a check cell, a double click, another row, the caption
    // bar, and Space, Up and Down. None of them may send a message or change the check.
    grid->SetCurSel(Row(1), kColCheck);
    grid->setEnabled(false);
    QWidget* vp = grid->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, CellRect(Row(1), kColCheck).center());
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, CellRect(Row(1), kColCheck).center());
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, CellRect(Row(2), kColSubject).center());
    QTest::mouseClick(view.m_wndCaption, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    for (int key : {Qt::Key_Space, Qt::Key_Up, Qt::Key_Down})
        TapKey(grid, key);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_TRUE(Row(1)->IsChecked());

    // Once enabled again the same click previews, so the silence above came from the disabled
    // state alone.
    grid->setEnabled(true);
    Click(Row(2), kColSubject);
    EXPECT_EQ(recorder.Take(), (std::vector{Preview(0x3000)}));
}

// Sorting reorders only the view: each shown row keeps its own check, text colour and key, and
// clicks act on the engine row shown under the pointer.
TEST_F(ListViewTest, SortingKeepsEveryRowsCheckColoursAndKey)
{
    AddThree();
    Row(0)->GetItem(kColCheck)->SetValue(false);
    ClickHeader(kColSubject);
    EXPECT_EQ(grid->GetSortColumn(), kColSubject);
    // Ascending subject order ignores case, so "Alpha" comes before "beta". The second click on
    // the same header reverses the order.
    EXPECT_EQ(ShownRows(), (std::vector{Row(1), Row(0), Row(2)})); // Alpha, beta, gamma: case ignored
    ClickHeader(kColSubject);
    EXPECT_EQ(ShownRows(), (std::vector{Row(2), Row(0), Row(1)}));
    ClickHeader(kColDate); // a new column starts ascending, by time
    // By date the rows order as 2006-01-01, 2006-01-03, 2007-01-01, which is rows 2, 0, 1.
    EXPECT_EQ(ShownRows(), (std::vector{Row(2), Row(0), Row(1)}));
    ClickHeader(kColDate);
    EXPECT_EQ(ShownRows(), (std::vector{Row(1), Row(0), Row(2)}));

    for (int shown = 0; shown < 3; ++shown) {
        const CMailGridRow* row = ShownRows()[shown];
        const QModelIndex check = grid->model()->index(shown, kColCheck);
        EXPECT_EQ(check.data(Qt::CheckStateRole).toInt() == Qt::Checked, row->IsChecked());
        EXPECT_EQ(grid->model()->index(shown, kColFrom).data(Qt::ForegroundRole).isValid(), row == Row(2));
    }
    // The view hands on the key of the row it shows, and the check cell toggles that row.
    Click(ShownRows()[0], kColSubject);
    EXPECT_EQ(recorder.Take(), (std::vector{Preview(0x8000'0000)}));
    // Shown position 1 is Row(0), which was unchecked at the start. So the message names Row(0),
    // its value is -1 (now checked), and the preview carries 0x1000.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellRect(ShownRows()[1], kColCheck).center());
    EXPECT_EQ(recorder.Take(), (std::vector{GridCheck(Row(0), -1), Preview(0x1000)}));
    EXPECT_EQ(ShownRows(), (std::vector{Row(1), Row(0), Row(2)})); // a changed check moves no row
}

// Six subjects share a long beginning, or are empty, or have accents. The sort must still order
// them by the whole text.
TEST_F(ListViewTest, LongTextsSortBeyondTheirCommonBeginning)
{
    const QString common = QStringLiteral("Re: the same long beginning of every subject, ");
    AddRows({MailRow("a", common + "Zeta", "", 1), MailRow("b", common.toUpper() + "beta", "", 2),
             MailRow("c", common + "alpha", "", 3), MailRow("d", common, "", 4),
             MailRow("e", QStringLiteral("\u00e9t\u00e9"), "", 5), MailRow("f", "", "", 6)});
    ClickHeader(kColSubject);
    // Resulting order: empty, the bare beginning, then alpha, BETA and Zeta with case ignored, and
    // the accented text last.
    EXPECT_EQ(ShownRows(), (std::vector{Row(5), Row(3), Row(2), Row(1), Row(0), Row(4)}));
    // Rows added while sorted go to their places too.
    AddRows({MailRow("g", common + "gamma", "", 7)});
    // "gamma" falls between "beta" and "Zeta", so the new row appears at shown position 4.
    EXPECT_EQ(ShownRows()[4], Row(6));
}

TEST_F(ListViewTest, RowStoreChangedWhileSorted)
{
    AddThree();
    ClickHeader(kColSubject);
    Click(Row(0), kColSubject);
    // RemoveAll while a sort is active clears the current row as well as the rows.
    grid->RemoveAll();
    EXPECT_EQ(grid->GetCurSel(), nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    AddRows({MailRow("z", "zulu", "", 1), MailRow("y", "Mike", "", 2), MailRow("x", "alpha", "", 3)});
    EXPECT_EQ(ShownRows(), (std::vector{Row(2), Row(1), Row(0)})); // new rows sorted as they come
    recorder.Take();
    // After a new listing, clicking Row(1) ("Mike", key 2) previews it as a fresh row.
    view.SetFileCaption("C:\\again.dbx");
    Click(Row(1), kColSubject);
    EXPECT_EQ(recorder.Take(), (std::vector{Preview(2)}));
}

// With no rows, keys and clicks send nothing. ShowCurrentRowPreview returns 1 when there is no
// current row.
TEST_F(ListViewTest, EmptyGridSendsNothing)
{
    for (int key : {Qt::Key_Space, Qt::Key_Up, Qt::Key_Down})
        TapKey(grid, key);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 10));
    EXPECT_EQ(view.ShowCurrentRowPreview(), 1);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(grid->GetCurSel(), nullptr);
}

// DateSortKey turns a header date into a number whose digits read year, month, day, hour, minute,
// second: "Tue, 03 Jan 2006 10:00:00" gives 20060103100000. A five-digit year just lengthens the
// number. Empty text, text that is not a date, or an unknown month name give 0.
TEST_F(ListViewTest, DateSortKeys)
{
    struct Case
    {
        const char* text;
        qint64 key;
    };
    const Case cases[] = {
        {"Tue, 03 Jan 2006 10:00:00", 20060103100000},
        {"Sat, 31 Dec 1899 23:59:59", 18991231235959},
        {"Mon, 01 Jan 10000 00:00:00", 100000101000000},
        {"", 0},
        {"not a date at all, really", 0},
        {"Tue, 03 Foo 2006 10:00:00", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CMailGridSortProxy::DateSortKey(QString::fromLatin1(c.text)), c.key);
    }
}

TEST_F(ListViewTest, RenderedPane)
{
    AddThree();
    // Row image 9 is used as the caption icon, and the caption shows the item count for the three
    // rows.
    view.SetFileCaption("C:\\mail\\Inbox.dbx", view.m_imgRows.ExtractIcon(9));
    view.ShowItemCount();
    ClickHeader(kColDate);
    Click(Row(0), kColSubject);
    QApplication::processEvents();
    const QImage image = view.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Point (5, 12) lies inside the 25-pixel caption bar, whose background is expected to be this
    // pale yellow.
    EXPECT_EQ(QColor(image.pixel(5, 12)), QColor(0xFF, 0xFF, 0xA6));
    // When DBX_VIEWS_SHOTS names a folder, the rendered pane is saved there as list_view.png.
    if (qEnvironmentVariableIsSet("DBX_VIEWS_SHOTS"))
        image.save(qEnvironmentVariable("DBX_VIEWS_SHOTS") + "/list_view.png");
}

} // namespace
