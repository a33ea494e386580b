// The selection model and how it sets a listed grid's check boxes and colours.
#include "engine/model/MailGrid.h"
#include "engine/model/MailSelection.h"

#include <gtest/gtest.h>

namespace {

// Paths are stored upper-cased and compared case-insensitively, and entries are compared on the
// full 64-bit key. Of these four adds, the second repeats the first in other case and is dropped.
// That leaves three entries, the first stored as "C:/MAIL/INBOX.DBX".
TEST(SelectionTest, EntriesArePathAndKeyPairsWithoutDuplicates)
{
    CMailSelection s;
    s.Add("c:/mail/inbox.dbx", 0x100);
    s.Add("C:/MAIL/INBOX.DBX", 0x100);
    s.Add("C:/Mail/Other.dbx", 0x100);
    s.Add("C:/Mail/Inbox.dbx", 0x1'0000'0100ull); // same low half, other high half
    ASSERT_EQ(s.GetCount(), 3);
    EXPECT_EQ(s.GetPath(0), "C:/MAIL/INBOX.DBX");
    EXPECT_TRUE(s.HasFile("c:/Mail/INBOX.dbx"));
    EXPECT_TRUE(s.IsMessageSelected("C:/mail/Inbox.DBX", 0x100));
    EXPECT_TRUE(s.IsMessageSelected("C:/mail/Inbox.DBX", 0x1'0000'0100ull));
    EXPECT_FALSE(s.IsMessageSelected("C:/mail/Inbox.DBX", 0x200));
}

// Only ASCII letters are upper-cased, so ö stays as it is and a path spelled with Ö names a
// different file.
TEST(SelectionTest, OnlyTheLettersAToZChangeCase)
{
    CMailSelection s;
    s.Add(QString::fromUtf8("/home/jörg/posteingang.dbx"), 1);
    EXPECT_EQ(s.GetPath(0), QString::fromUtf8("/HOME/JöRG/POSTEINGANG.DBX"));
    EXPECT_TRUE(s.HasFile(QString::fromUtf8("/HOME/JöRG/posteingang.dbx")));
    EXPECT_FALSE(s.HasFile(QString::fromUtf8("/HOME/JÖRG/POSTEINGANG.DBX")));
}

// RemoveFile drops every entry of the path whatever its case, and the survivors keep their order
// and their offsets. Removing an unknown path changes nothing, and an emptied selection accepts
// new entries.
TEST(SelectionTest, RemoveFileKeepsTheOtherEntriesInOrderAndPaired)
{
    CMailSelection s;
    s.Add("a.dbx", 1);
    s.Add("b.dbx", 2);
    s.Add("a.dbx", 3);
    s.Add("c.dbx", 4);
    s.Add("a.dbx", 5);
    s.RemoveFile("A.dbx");
    ASSERT_EQ(s.GetCount(), 2);
    EXPECT_EQ(s.GetPath(0), "B.DBX");
    EXPECT_EQ(s.GetOffset(0), 2u);
    EXPECT_EQ(s.GetPath(1), "C.DBX");
    EXPECT_EQ(s.GetOffset(1), 4u);
    s.RemoveFile("b.dbx");
    s.RemoveFile("c.dbx");
    s.RemoveFile("never.dbx");
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_FALSE(s.HasFile("c.dbx"));
    s.Add("c.dbx", 4);
    EXPECT_TRUE(s.IsMessageSelected("C.DBX", 4));
}

// MarkSelectedRows sets each row's check box and every cell's background by whether (file, key) is
// selected. It unchecks rows that were checked before and leaves text colour alone. With keys
// 0x10, 0x20 and 0x30 and the selection a.dbx 0x20, only row 1 ends up checked.
TEST(SelectionTest, MarkSelectedRowsChecksExactlyTheChosenRowsOfThatFile)
{
    CMailGrid grid;
    CMailSelection s;
    // An empty grid must not be touched or fail.
    s.MarkSelectedRows("a.dbx", grid); // no rows: nothing happens

    for (quint64 key : {0x10ull, 0x20ull, 0x30ull}) {
        auto row = grid.CreateRow();
        row->GetItem(kColKey)->SetHiddenValue(QVariant::fromValue(key));
        row->GetItem(kColCheck)->SetValue(true);
        row->GetItem(kColFrom)->SetTextColor(kLostMessageText);
        grid.AddRow(std::move(row));
    }
    s.Add("a.dbx", 0x20);
    s.Add("b.dbx", 0x10); // same key in another file: no effect
    s.MarkSelectedRows("A.DBX", grid);
    for (int r = 0; r < 3; ++r) {
        const CMailGridRow* row = grid.GetRow(r);
        const bool chosen = r == 1;
        EXPECT_EQ(row->IsChecked(), chosen) << r;
        for (int c = 0; c < kMailGridColumns; ++c)
            EXPECT_EQ(row->GetItem(c)->GetBackgroundColor(), chosen ? kRowCheckedBackground : kRowUncheckedBackground);
        EXPECT_EQ(row->GetItem(kColFrom)->GetTextColor(), kLostMessageText);
    }
    s.MarkSelectedRows("c.dbx", grid);
    for (int r = 0; r < 3; ++r)
        EXPECT_FALSE(grid.GetRow(r)->IsChecked());
}

// Logs each notification together with the row count the grid reports at that moment. grid must be
// set before any event arrives, or Count dereferences null.
struct RecordingObserver : CMailGridObserver
{
    const CMailGrid* grid = nullptr;
    std::vector<std::string> events;
    // Each call records the row count it sees, so "about to" must come before the change.
    void OnRowsAboutToBeRemoved() override { events.push_back("removing " + Count()); }
    void OnRowsRemoved() override { events.push_back("removed " + Count()); }
    void OnRowAboutToBeAdded(int position) override { events.push_back("adding " + std::to_string(position) + " " + Count()); }
    void OnRowAdded(int position) override { events.push_back("added " + std::to_string(position) + " " + Count()); }
    std::string Count() const { return "of " + std::to_string(grid->GetRowCount()); }
    void OnCellChanged(const CMailGridRow* row, int column) override
    {
        events.push_back("cell " + std::to_string(row->GetPosition()) + "," + std::to_string(column));
    }
};

// Edits on a row before AddRow raise no cell event. Only SetValue(false) on the added row
// notifies; the call with false as second argument does not. RemoveAll also clears the current
// selection.
TEST(MailGridTest, ObserverSeesRowsOnlyOnceTheyAreInTheGrid)
{
    CMailGrid grid;
    RecordingObserver observer;
    observer.grid = &grid;
    grid.SetObserver(&observer);
    auto row = grid.CreateRow();
    row->GetItem(kColFrom)->SetValue("not yet shown");
    CMailGridRow* added = grid.AddRow(std::move(row));
    added->GetItem(kColCheck)->SetValue(false);
    added->GetItem(kColCheck)->SetValue(true, false); // no redraw asked
    grid.RemoveAll();
    EXPECT_EQ(observer.events, (std::vector<std::string>{"adding 0 of 0", "added 0 of 1", "cell 0,0",
                                                          "removing of 1", "removed of 0"}));
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(grid.GetCurSel(), nullptr);
}

} // namespace
