// The folder tree pane: caption and layout, label clicks, check boxes (click, Space, parents),
// Up/Down on release.
#include "views/CaptionBar.h"
#include "views/TorvaneFolderView.h"

#include <gtest/gtest.h>

#include "ViewsFixture.h"

namespace {

// Builds a fixed tree inside a real CTorvaneFolderView, with a MessageRecorder as the main window,
// so each test checks the messages the pane sends. recorder is declared before view, so it is
// registered before the view exists and is destroyed after it.
class FolderViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tree is reached directly through the view's member, so tests can place clicks by its
        // item rectangles.
        tree = view.m_wndTree;
        // Root > user > two identities of three files each, then one opened file at the top.
        root = Add(nullptr, "Outlook Express", 0, true, false, 0);
        // Arguments after the parent: label, image index, checked, bold, and the UserRole data
        // that list messages carry.
        user = Add(root, "alice", 9, false, false, 0);
        // files[i * 3 + f] puts files[0..2] under identities[0] and files[3..5] under
        // identities[1], the order a walk down the tree meets them.
        for (int i = 0; i < 2; ++i) {
            identities[i] = Add(user, QStringLiteral("Main Identity %1").arg(i), 3, false, false, 0);
            for (int f = 0; f < 3; ++f)
                files[i * 3 + f] = Add(identities[i], QStringLiteral("C:\\id%1\\f%2.dbx").arg(i).arg(f), 7, false,
                                       true, 0);
        }
        // A second top-level item, checked and bold, with data -1, which the label-click test
        // expects back in its list message.
        opened = Add(nullptr, "/home/u/Inbox.dbx", 0, true, true, -1);
        // Expanded so every item has a visible row; LabelRect and CheckBoxRect of a hidden row
        // would give no point to click.
        tree->expandAll();
        // Shown and made active so that focus checks and key events reach the tree as they would
        // on screen.
        ShowActive(view, 400, 500);
        tree->setFocus();
    }

    QTreeWidgetItem* Add(QTreeWidgetItem* parent, const QString& text, int image, bool checked, bool bold,
                         qint64 data)
    {
        // A null parent makes a top-level item of the tree.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, text);
        item->setData(0, Qt::UserRole, data);
        tree->SetItemImage(item, image);
        // Set through the control's static helpers; the tests read them back with GetCheck and
        // IsBold.
        CFolderTreeCtrl::SetCheck(item, checked);
        CFolderTreeCtrl::SetBold(item, bold);
        return item;
    }

    void ClickAt(const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(tree->viewport(), button, Qt::NoModifier, pos);
    }

    // Expected check message: the item's pointer as wParam and the new state, 1 or 0, as lParam.
    static RecordedMessage TreeCheck(QTreeWidgetItem* item, int state)
    {
        return {UM_TREE_CHECK, reinterpret_cast<quintptr>(item), state};
    }
    // Expected list message: the item's pointer and the data it carries.
    static RecordedMessage Load(QTreeWidgetItem* item, qintptr data)
    {
        return {UM_LOAD_DBX, reinterpret_cast<quintptr>(item), data};
    }

    MessageRecorder recorder;
    CTorvaneFolderView view;
    CFolderTreeCtrl* tree = nullptr;
    QTreeWidgetItem* root = nullptr;
    QTreeWidgetItem* user = nullptr;
    QTreeWidgetItem* identities[2] = {};
    QTreeWidgetItem* files[6] = {};
    QTreeWidgetItem* opened = nullptr;
};

TEST_F(FolderViewTest, CaptionAndLayout)
{
    EXPECT_EQ(view.m_wndCaption->GetCaptionText(), QStringLiteral("Folder List"));
    // The caption spans the full 400 px width at 25 px high; the tree fills the rest, 500 - 25 =
    // 475 px.
    EXPECT_EQ(view.m_wndCaption->geometry(), QRect(0, 0, 400, 25));
    EXPECT_EQ(tree->geometry(), QRect(0, 25, 400, 475));
    EXPECT_EQ(view.m_wndCaption->GetBackgroundColor(), QColor(0xFF, 0xFF, 0xA6));
    EXPECT_EQ(view.m_wndCaption->GetBorderColor(), QColor(Qt::black));
    EXPECT_TRUE(view.m_wndCaption->font().bold());
    EXPECT_EQ(view.m_imageList.GetImageCount(), 13);
    // Every image in the list must render to a non-empty 16x16 pixmap.
    for (int i = 0; i < view.m_imageList.GetImageCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(view.m_imageList.ExtractIcon(i).pixmap(16, 16).isNull());
    }
}

TEST_F(FolderViewTest, EveryItemHasACheckBoxAndImageZeroByDefault)
{
    // Made without Add, so it shows the defaults the control gives any new item.
    auto* plain = new QTreeWidgetItem(tree);
    plain->setText(0, "plain");
    EXPECT_EQ(plain->checkState(0), Qt::Unchecked);
    EXPECT_EQ(CFolderTreeCtrl::GetItemImage(plain), 0);
    EXPECT_EQ(CFolderTreeCtrl::GetItemImage(user), 9);
    // A non-null icon shows that image 0 was applied without being asked for.
    EXPECT_FALSE(plain->icon(0).isNull());
}

TEST_F(FolderViewTest, LabelClickListsAnyItem)
{
    // One label click per item gives exactly one list message with that item's data: 0 for root
    // and files[4], 0 for identities[1], -1 for opened.
    for (QTreeWidgetItem* item : {root, identities[1], files[4], opened}) {
        SCOPED_TRACE(item->text(0).toStdString());
        ClickAt(tree->LabelRect(item).center());
        // Take empties the record, so each pass sees only its own click.
        EXPECT_EQ(recorder.Take(), (std::vector{Load(item, item->data(0, Qt::UserRole).toLongLong())}));
    }
}

TEST_F(FolderViewTest, ClicksElsewhereDoNothing)
{
    const QRect label = tree->LabelRect(files[0]);
    // Three misses: beside the label, in the blank area under the last row, and a right click on a
    // label.
    ClickAt(QPoint(label.right() + 30, label.center().y()));                   // right of the label
    ClickAt(QPoint(tree->viewport()->width() / 2, tree->viewport()->height() - 3)); // below the last item
    ClickAt(tree->LabelRect(files[1]).center(), Qt::RightButton);
    EXPECT_TRUE(recorder.messages.empty());
    // root was checked in SetUp and must still be.
    EXPECT_TRUE(CFolderTreeCtrl::GetCheck(root)); // no box changed either
}

TEST_F(FolderViewTest, FileCheckBoxClickReportsNewStateBeforeTheBoxChanges)
{
    std::vector<bool> boxAtMessage;
    // Reads the box of the item in wParam at the moment the message arrives, before the click's
    // handler returns.
    recorder.onMessage = [&](const CWindowMessage& m) {
        boxAtMessage.push_back(CFolderTreeCtrl::GetCheck(reinterpret_cast<QTreeWidgetItem*>(m.WParam())));
    };
    ClickAt(tree->CheckBoxRect(files[2]).center());
    EXPECT_EQ(recorder.Take(), (std::vector{TreeCheck(files[2], 1)}));
    // The box still showed the old state when the message came; only afterwards does it turn on.
    EXPECT_EQ(boxAtMessage, (std::vector<bool>{false}));
    EXPECT_TRUE(CFolderTreeCtrl::GetCheck(files[2]));

    // A second click turns it off again and reports 0.
    ClickAt(tree->CheckBoxRect(files[2]).center());
    EXPECT_EQ(recorder.Take(), (std::vector{TreeCheck(files[2], 0)}));
    EXPECT_FALSE(CFolderTreeCtrl::GetCheck(files[2]));
}

TEST_F(FolderViewTest, ParentCheckBoxReachesEveryLeafInTreeOrder)
{
    std::vector<bool> boxAtMessage;
    recorder.onMessage = [&](const CWindowMessage& m) {
        boxAtMessage.push_back(CFolderTreeCtrl::GetCheck(reinterpret_cast<QTreeWidgetItem*>(m.WParam())));
    };
    // One click on the user's box sends a check message for each of the six files, in tree order,
    // and none for the user or the identities themselves.
    ClickAt(tree->CheckBoxRect(user).center());
    std::vector<RecordedMessage> expected;
    for (QTreeWidgetItem* file : files)
        expected.push_back(TreeCheck(file, 1));
    EXPECT_EQ(recorder.Take(), expected);
    // Each file was still unchecked when its own message arrived.
    EXPECT_EQ(boxAtMessage, std::vector<bool>(6, false));
    for (QTreeWidgetItem* item : {user, identities[0], identities[1]})
        EXPECT_TRUE(CFolderTreeCtrl::GetCheck(item));
    for (QTreeWidgetItem* file : files) {
        EXPECT_TRUE(CFolderTreeCtrl::GetCheck(file));
        EXPECT_TRUE(CFolderTreeCtrl::IsBold(file)); // bold marks are the frame's
    }
}

TEST_F(FolderViewTest, SpaceOnFileTogglesOnceAtRelease)
{
    // Space acts on the current item.
    tree->setCurrentItem(files[3]);
    struct Seen
    {
        bool box, bold;
    };
    std::vector<Seen> seen;
    recorder.onMessage = [&](const CWindowMessage&) {
        seen.push_back({CFolderTreeCtrl::GetCheck(files[3]), CFolderTreeCtrl::IsBold(files[3])});
    };
    // Five repeats make six presses and six releases; only the last, non-repeated release counts.
    TapKey(tree, Qt::Key_Space, 5); // held: repeats, one release at the end
    EXPECT_EQ(recorder.Take(), (std::vector{TreeCheck(files[3], 1)}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].box);
    EXPECT_TRUE(CFolderTreeCtrl::GetCheck(files[3]));
    EXPECT_TRUE(CFolderTreeCtrl::IsBold(files[3]));

    // The second tap reports 0, and the test expects both the box and the bold mark cleared.
    TapKey(tree, Qt::Key_Space);
    EXPECT_EQ(recorder.Take(), (std::vector{TreeCheck(files[3], 0)}));
    EXPECT_FALSE(CFolderTreeCtrl::GetCheck(files[3]));
    EXPECT_FALSE(CFolderTreeCtrl::IsBold(files[3]));
}

TEST_F(FolderViewTest, SpaceOnIdentityChecksItsFilesAndKeepsItsBoldMark)
{
    tree->setCurrentItem(identities[1]);
    TapKey(tree, Qt::Key_Space);
    // Only the three files under identities[1], in tree order.
    EXPECT_EQ(recorder.Take(), (std::vector{TreeCheck(files[3], 1), TreeCheck(files[4], 1), TreeCheck(files[5], 1)}));
    EXPECT_TRUE(CFolderTreeCtrl::GetCheck(identities[1]));
    // The identity was added without bold and stays so.
    EXPECT_FALSE(CFolderTreeCtrl::IsBold(identities[1]));
    // The sibling identity is untouched.
    EXPECT_FALSE(CFolderTreeCtrl::GetCheck(identities[0]));
}

TEST_F(FolderViewTest, UpDownListOnReleaseAndGiveFocusBack)
{
    // Starts on files[0]; in the expanded tree the next rows are files[1], files[2], then
    // identities[1].
    tree->setCurrentItem(files[0]);
    // The frame disables and enables the tree while it lists.
    recorder.onMessage = [&](const CWindowMessage&) {
        tree->setEnabled(false);
        QApplication::processEvents();
        tree->setEnabled(true);
    };
    SendKey(tree, QEvent::KeyPress, Qt::Key_Down);
    // One press plus two repeated presses moves the caret three rows, from files[0] to
    // identities[1], the item the final release lists.
    for (int i = 0; i < 2; ++i) { // held down: the caret moves on, nothing is listed
        SendKey(tree, QEvent::KeyRelease, Qt::Key_Down, true);
        SendKey(tree, QEvent::KeyPress, Qt::Key_Down, true);
    }
    EXPECT_TRUE(recorder.messages.empty());
    SendKey(tree, QEvent::KeyRelease, Qt::Key_Down);
    EXPECT_EQ(recorder.Take(), (std::vector{Load(identities[1], 0)}));
    // Focus is back on the tree even though the handler disabled it and enabled it again.
    EXPECT_TRUE(tree->hasFocus());

    // Up from identities[1] moves to files[2].
    TapKey(tree, Qt::Key_Up);
    EXPECT_EQ(recorder.Take(), (std::vector{Load(files[2], 0)}));

    // Other navigation keys list nothing.
    for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown})
        TapKey(tree, key);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(FolderViewTest, CheckBoxChangesOnlyWhenPressedAndReleasedOnTheSameBox)
{
    enum Part { Box, Label };
    struct Case
    {
        const char* name;
        QTreeWidgetItem* press;
        Part pressPart;
        QTreeWidgetItem* release;
        Part releasePart;
        bool toggles; // the release item's box
    };
    // Only the last case presses and releases on the same box, so only it expects a toggle.
    const Case cases[] = {
        {"box to another item's box", files[0], Box, files[1], Box, false},
        {"label to another item's box", files[4], Label, files[1], Box, false},
        {"box to another item's label", files[0], Box, files[1], Label, false},
        {"parent's box to a file's box", identities[1], Box, files[2], Box, false},
        {"box to the same box", files[5], Box, files[5], Box, true},
    };
    // Center of the item's box or of its label, as the case asks.
    const auto point = [this](QTreeWidgetItem* item, Part part) {
        return part == Box ? tree->CheckBoxRect(item).center() : tree->LabelRect(item).center();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> boxAtMessage;
        // Counts only check messages; a release on a label may also bring a list message.
        recorder.onMessage = [&](const CWindowMessage& m) {
            if (m.Message() == UM_TREE_CHECK)
                boxAtMessage.push_back(CFolderTreeCtrl::GetCheck(reinterpret_cast<QTreeWidgetItem*>(m.WParam())));
        };
        std::vector<bool> before;
        for (QTreeWidgetItem* file : files)
            before.push_back(CFolderTreeCtrl::GetCheck(file));
        // Kept to compute the expected new state, 0 if it was checked and 1 if not.
        const bool wasChecked = CFolderTreeCtrl::GetCheck(c.release);
        const QPoint from = point(c.press, c.pressPart);
        const QPoint to = point(c.release, c.releasePart);
        // A separate press and release, not a click, so the two can land on different points.
        QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, to);
        std::vector<RecordedMessage> messages = recorder.Take();
        // A release on a label lists that item; no other message may come without a toggle.
        std::erase_if(messages, [](const RecordedMessage& m) { return m.message == UM_LOAD_DBX; });
        if (c.toggles) {
            EXPECT_EQ(messages, (std::vector{TreeCheck(c.release, wasChecked ? 0 : 1)}));
            EXPECT_EQ(boxAtMessage, std::vector<bool>{wasChecked}); // told before the box changes
            EXPECT_NE(CFolderTreeCtrl::GetCheck(c.release), wasChecked);
        } else {
            EXPECT_TRUE(messages.empty());
            std::vector<bool> after;
            for (QTreeWidgetItem* file : files)
                after.push_back(CFolderTreeCtrl::GetCheck(file));
            // No file box changed at all.
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(FolderViewTest, DisabledTreeSendsNothing)
{
    // The main window disables the tree while it lists or saves; Qt still shows the input of a
    // disabled widget to its event filters.
    tree->setCurrentItem(files[1]);
    // Disabled, then given every kind of input the pane reacts to.
    tree->setEnabled(false);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->LabelRect(files[3]).center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->LabelRect(opened).center());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->CheckBoxRect(files[2]).center());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->CheckBoxRect(user).center());
    for (int key : {Qt::Key_Space, Qt::Key_Up, Qt::Key_Down})
        TapKey(tree, key);
    EXPECT_TRUE(recorder.messages.empty());
    // files[1] was current when Space came; its box stayed off.
    EXPECT_FALSE(CFolderTreeCtrl::GetCheck(files[1]));
    EXPECT_FALSE(CFolderTreeCtrl::GetCheck(files[2]));
    EXPECT_FALSE(CFolderTreeCtrl::GetCheck(user));

    // Enabled again, the same label click lists files[3] with data 0, so the earlier silence came
    // from the disabled state.
    tree->setEnabled(true);
    ClickAt(tree->LabelRect(files[3]).center());
    EXPECT_EQ(recorder.Take(), (std::vector{Load(files[3], 0)}));
}

TEST_F(FolderViewTest, EmptyTreeSendsNothing)
{
    // With no items left, the keys and a click near the top-left have nothing to act on.
    tree->clear();
    for (int key : {Qt::Key_Space, Qt::Key_Up, Qt::Key_Down})
        TapKey(tree, key);
    ClickAt(QPoint(20, 10));
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(FolderViewTest, RenderedPane)
{
    // Rendered offscreen into an image for pixel checks.
    const QImage image = view.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Caption background is pale yellow, edged by the black border.
    EXPECT_EQ(QColor(image.pixel(200, 12)), QColor(0xFF, 0xFF, 0xA6));
    // The top-left pixel falls on the caption's border.
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::black));
    // Saved only when DBX_VIEWS_SHOTS names a folder.
    if (qEnvironmentVariableIsSet("DBX_VIEWS_SHOTS"))
        image.save(qEnvironmentVariable("DBX_VIEWS_SHOTS") + "/folder_view.png");
}

} // namespace
