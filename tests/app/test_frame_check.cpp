// Check marks of the folder tree and of the grid, Select All and UnSelect All, kept in step with
// the selection: a checked file item is the whole file, a bold one has the selection's rows.
#include "FrameFixture.h"

using namespace frametest;

namespace {

class CheckTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        StartFrame();
        m_basic = FileItem("basic");
        m_deep = FileItem("deep-tree");
        ASSERT_TRUE(m_basic && m_deep);
    }

    struct Marks
    {
        bool checked;
        bool bold;
    };
    static Marks MarksOf(const QTreeWidgetItem* item)
    {
        return {CFolderTreeCtrl::GetCheck(item), CFolderTreeCtrl::IsBold(item)};
    }
    void ExpectMarks(const QTreeWidgetItem* item, Marks want)
    {
        SCOPED_TRACE(qPrintable(item->text(0)));
        EXPECT_EQ(CFolderTreeCtrl::GetCheck(item), want.checked);
        EXPECT_EQ(CFolderTreeCtrl::IsBold(item), want.bold);
    }

    // The keys the selection holds for a file, in its order.
    std::vector<quint64> Entries(const QString& path) const
    {
        std::vector<quint64> keys;
        const CMailSelection& s = m_frame->m_selection;
        for (int i = 0; i < s.GetCount(); ++i)
            if (s.GetPath(i) == CMailSelection::UpperAscii(path))
                keys.push_back(s.GetOffset(i));
        return keys;
    }

    // Every row's check and colour agree, and the checked rows' keys in grid order.
    std::vector<quint64> CheckedRows()
    {
        std::vector<quint64> keys;
        for (int r = 0; r < Grid().GetRowCount(); ++r) {
            const CMailGridRow* row = Grid().GetRow(r);
            EXPECT_TRUE(row->IsChecked() ? RowIsGrey(row) : RowIsWhite(row)) << "row " << r;
            if (row->IsChecked())
                keys.push_back(row->GetKey());
        }
        return keys;
    }

    std::vector<quint64> AllKeys()
    {
        std::vector<quint64> keys;
        for (int r = 0; r < Grid().GetRowCount(); ++r)
            keys.push_back(Grid().GetRow(r)->GetKey());
        return keys;
    }

    QTreeWidgetItem* m_basic = nullptr;
    QTreeWidgetItem* m_deep = nullptr;
};

TEST_F(CheckTest, GridChecksMarkTheListedFileAndRecordItsChosenRows)
{
    List(m_basic);
    const QString path = m_basic->text(0);
    const std::vector<quint64> all = AllKeys();
    ASSERT_GE(all.size(), 3u);
    CMailGridRow* first = Grid().GetRow(0);
    CMailGridRow* second = Grid().GetRow(1);

    // Unchecking one row of a fully checked file: unchecked and bold, every other row recorded.
    ClickCell(first, kColCheck);
    EXPECT_FALSE(first->IsChecked());
    EXPECT_TRUE(RowIsWhite(first));
    ExpectMarks(m_basic, {false, true});
    EXPECT_EQ(Entries(path), std::vector<quint64>(all.begin() + 1, all.end()));
    EXPECT_EQ(CheckedRows(), Entries(path));

    // Checking the last unchecked row: checked and bold, nothing recorded.
    ClickCell(first, kColCheck);
    ExpectMarks(m_basic, {true, true});
    EXPECT_TRUE(Entries(path).empty());
    EXPECT_EQ(CheckedRows(), all);

    // From nothing chosen, one row, then none again.
    EXPECT_TRUE(m_frame->OnCommand(ID_UNSELECT_ALL_ITEMS));
    ExpectMarks(m_basic, {false, false});
    EXPECT_TRUE(CheckedRows().empty());
    ClickCell(second, kColCheck);
    ExpectMarks(m_basic, {false, true});
    EXPECT_EQ(Entries(path), std::vector<quint64>{second->GetKey()});
    ClickCell(second, kColCheck);
    ExpectMarks(m_basic, {false, false});
    EXPECT_TRUE(Entries(path).empty());
    EXPECT_TRUE(CheckedRows().empty());
}

TEST_F(CheckTest, TreeChecksChooseWholeFilesAndRepaintOnlyTheListedOne)
{
    List(m_basic);
    const std::vector<quint64> all = AllKeys();
    ClickCell(Grid().GetRow(0), kColCheck); // leaves entries for basic
    ASSERT_FALSE(Entries(m_basic->text(0)).empty());

    // The listed file's box: rows follow, entries go.
    ClickCheckBox(m_basic);
    ExpectMarks(m_basic, {true, true});
    EXPECT_TRUE(Entries(m_basic->text(0)).empty());
    EXPECT_EQ(CheckedRows(), all);
    ClickCheckBox(m_basic);
    ExpectMarks(m_basic, {false, false});
    EXPECT_TRUE(CheckedRows().empty());

    // Another file's box: its marks only; the grid stays as it is.
    ClickCheckBox(m_deep);
    ExpectMarks(m_deep, {false, false});
    EXPECT_TRUE(CheckedRows().empty());
    ClickCheckBox(m_deep);
    ExpectMarks(m_deep, {true, true});
    EXPECT_TRUE(CheckedRows().empty());

    // A parent's box reaches every file below it, the listed one included.
    QTreeWidgetItem* identity = m_basic->parent();
    ASSERT_TRUE(CFolderTreeCtrl::GetCheck(identity));
    ClickCheckBox(identity); // unchecks all
    for (int i = 0; i < identity->childCount(); ++i)
        ExpectMarks(identity->child(i), {false, false});
    // The root still shows checked: its first click unchecks every file, the second checks them.
    QTreeWidgetItem* root = identity->parent()->parent();
    ClickCheckBox(root);
    EXPECT_FALSE(CFolderTreeCtrl::GetCheck(root));
    ClickCheckBox(root);
    for (int i = 0; i < identity->childCount(); ++i)
        ExpectMarks(identity->child(i), {true, true});
    EXPECT_EQ(CheckedRows(), all);
    EXPECT_EQ(m_frame->m_selection.GetCount(), 0);
}

TEST_F(CheckTest, APressAndAReleaseOnDifferentBoxesChangeNoMarks)
{
    List(m_basic);
    const std::vector<quint64> all = AllKeys();
    // Pressed on one file's box, released on the listed file's box, both ways round: no box
    // changes, so neither do bold marks, entries or rows.
    for (auto [press, release] : {std::pair{m_deep, m_basic}, std::pair{m_basic, m_deep}}) {
        SCOPED_TRACE(qPrintable(release->text(0)));
        QTest::mousePress(Tree().viewport(), Qt::LeftButton, {}, CheckBoxPoint(press));
        QTest::mouseRelease(Tree().viewport(), Qt::LeftButton, {}, CheckBoxPoint(release));
        ExpectMarks(m_basic, {true, true});
        ExpectMarks(m_deep, {true, true});
        EXPECT_EQ(CheckedRows(), all);
        EXPECT_EQ(m_frame->m_selection.GetCount(), 0);
    }
    // Pressed and released on the same box: a toggle, with every mark in step.
    QTest::mousePress(Tree().viewport(), Qt::LeftButton, {}, CheckBoxPoint(m_basic));
    QTest::mouseRelease(Tree().viewport(), Qt::LeftButton, {}, CheckBoxPoint(m_basic));
    ExpectMarks(m_basic, {false, false});
    EXPECT_TRUE(CheckedRows().empty());
}

TEST_F(CheckTest, AnItemWhoseTextDiffersInCaseIsNotTheListedFile)
{
    List(m_basic);
    QString otherCase = m_basic->text(0);
    otherCase.replace("basic.dbx", "BASIC.dbx");
    m_prompts.openAnswers.push_back({otherCase});
    ASSERT_TRUE(m_frame->OnCommand(ID_FILE_OPEN_DBX));
    QTreeWidgetItem* opened = Tree().topLevelItem(Tree().topLevelItemCount() - 1);
    ASSERT_EQ(opened->text(0), otherCase);
    ClickCheckBox(opened);
    ExpectMarks(opened, {false, false});
    EXPECT_EQ(CheckedRows(), AllKeys()) << "the listed file's rows changed";
}

TEST_F(CheckTest, ChecksAndCommandsApplyToTheListedFileWhereverTheCaretIs)
{
    List(m_basic);
    const QString path = m_basic->text(0);
    const std::vector<quint64> all = AllKeys();
    // The caret moves to another file without listing it (as keys other than Up and Down do).
    Tree().setCurrentItem(m_deep);
    ASSERT_EQ(m_frame->m_strListedFile, path);

    ClickCell(Grid().GetRow(0), kColCheck);
    ExpectMarks(m_basic, {false, true});
    ExpectMarks(m_deep, {true, true});
    EXPECT_EQ(Entries(path).size(), all.size() - 1);
    EXPECT_TRUE(Entries(m_deep->text(0)).empty());

    EXPECT_TRUE(m_frame->OnCommand(ID_SELECT_ALL_ITEMS));
    ExpectMarks(m_basic, {true, true});
    EXPECT_TRUE(Entries(path).empty());
    EXPECT_EQ(CheckedRows(), all);

    // With the caret on a folder item, the folders keep their marks.
    QTreeWidgetItem* root = Tree().topLevelItem(0);
    Tree().setCurrentItem(root);
    const Marks rootMarks = MarksOf(root);
    EXPECT_TRUE(m_frame->OnCommand(ID_UNSELECT_ALL_ITEMS));
    ExpectMarks(root, rootMarks);
    ExpectMarks(m_basic, {false, false});
    ExpectMarks(m_deep, {true, true});
    EXPECT_TRUE(CheckedRows().empty());
}

TEST_F(CheckTest, ListingRestoresRowsFromTheItemAndTheSelection)
{
    // Checked item: every row checked and grey.
    List(m_basic);
    const std::vector<quint64> all = AllKeys();
    EXPECT_EQ(CheckedRows(), all);

    // Some rows unchecked, another file listed, then the first again: rows as the user left them.
    ClickCell(Grid().GetRow(0), kColCheck);
    ClickCell(Grid().GetRow(2), kColCheck);
    const std::vector<quint64> left = CheckedRows();
    ASSERT_EQ(left.size(), all.size() - 2);
    List(m_deep);
    EXPECT_EQ(CheckedRows(), AllKeys());
    List(m_basic);
    EXPECT_EQ(CheckedRows(), left);
    ExpectMarks(m_basic, {false, true});

    // Unchecked item without entries: every row unchecked and white.
    ClickCheckBox(m_deep);
    ExpectMarks(m_deep, {false, false});
    List(m_deep);
    EXPECT_TRUE(CheckedRows().empty());
}

TEST_F(CheckTest, WithAFolderListedTheCommandsTouchNoItem)
{
    QTreeWidgetItem* identity = m_basic->parent();
    List(identity);
    ASSERT_EQ(Grid().GetRowCount(), 0);
    EXPECT_FALSE(m_frame->OnCommand(ID_UNSELECT_ALL_ITEMS)) << "disabled while the list is empty";
    m_frame->OnUnselectAll(); // even when run, folders keep their marks
    EXPECT_TRUE(CFolderTreeCtrl::GetCheck(identity));
    ExpectMarks(m_basic, {true, true});
}

} // namespace
