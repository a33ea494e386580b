// A run (a listing or a save) pumps events while it works: nothing that arrives meanwhile, from
// the disabled panes or as a private message, may start, replace or change it, and its engine
// object lives until it ends.
#include "DbxImageBuilder.h"
#include "DbxSynth.h"
#include "FrameFixture.h"
#include "SaveFixture.h"

using namespace frametest;

namespace {

// The rows the engine itself lists for a file.
int EngineRowCount(const QString& path)
{
    CDbxReader reader(nullptr);
    CMailGrid grid;
    reader.ProcessFile(path, &grid, nullptr, false, nullptr, false);
    return grid.GetRowCount();
}

// A synthetic file large enough that a listing or a save of it pumps many times.
QString WriteBigFile(const QString& folder)
{
    dbxtest::SynthOptions options;
    options.messages = 600;
    const QString path = folder + "/big.dbx";
    EXPECT_TRUE(dbxtest::WriteSynthDbx(path, options).has_value());
    return path;
}

class BusyTest : public FrameTest
{
protected:
    void BuildDrive() override
    {
        FrameTest::BuildDrive();
        Track(WriteBigFile(MailFolder(m_drive.path(), kUser, kIdentity)));
    }

    void SetUp() override
    {
        FrameTest::SetUp();
        StartFrame();
        m_big = FileItem("big");
        m_basic = FileItem("basic");
        m_deep = FileItem("deep-tree");
        ASSERT_TRUE(m_big && m_basic && m_deep);
        m_bigRows = EngineRowCount(m_big->text(0));
        ASSERT_GT(m_bigRows, 100);
    }

    // Inside the listing of the big file, once some rows are there, runs `action`; then checks
    // that the listing went on with the same engine object to the engine's own end.
    void DuringBigListing(const std::function<void()>& action)
    {
        CDbxReader* running = nullptr;
        WhenPumped([this] { return g_bBusy && Grid().GetRowCount() >= 5; },
                   [&] {
                       running = m_frame->m_pReader.get();
                       action();
                       EXPECT_EQ(m_frame->m_pReader.get(), running) << "the running engine object was replaced";
                       EXPECT_TRUE(g_bBusy);
                       EXPECT_FALSE(Tree().isEnabled());
                       EXPECT_FALSE(GridCtrl().isEnabled());
                   });
        List(m_big);
        ASSERT_NE(running, nullptr) << "the listing ended before the pump let the test in";
        EXPECT_EQ(m_frame->m_pReader.get(), running);
        EXPECT_EQ(Grid().GetRowCount(), m_bigRows);
        EXPECT_EQ(m_frame->m_strListedFile, m_big->text(0));
        EXPECT_TRUE(Tree().isEnabled());
        EXPECT_TRUE(GridCtrl().isEnabled());
    }

    // Every file item as the scan left it (checked and bold), no entries, every row of the
    // listed (checked) file checked and grey, and nothing asked of the user.
    void ExpectNothingChanged()
    {
        for (QTreeWidgetItem* item : {m_big, m_basic, m_deep}) {
            SCOPED_TRACE(qPrintable(item->text(0)));
            EXPECT_TRUE(CFolderTreeCtrl::GetCheck(item));
            EXPECT_TRUE(CFolderTreeCtrl::IsBold(item));
        }
        EXPECT_EQ(m_frame->m_selection.GetCount(), 0);
        for (int r = 0; r < Grid().GetRowCount(); ++r) {
            const CMailGridRow* row = Grid().GetRow(r);
            EXPECT_TRUE(row->IsChecked() && RowIsGrey(row)) << "row " << r;
        }
        EXPECT_TRUE(m_prompts.shown.empty()) << qPrintable(m_prompts.Messages().join(" | "));
    }

    QTreeWidgetItem* m_big = nullptr;
    QTreeWidgetItem* m_basic = nullptr;
    QTreeWidgetItem* m_deep = nullptr;
    int m_bigRows = 0;
};

TEST_F(BusyTest, ClicksAndKeysOnTheDisabledPanesReachNothing)
{
    DuringBigListing([this] {
        QWidget* tree = Tree().viewport();
        QTest::mouseDClick(tree, Qt::LeftButton, {}, LabelPoint(m_basic));
        QTest::mouseClick(tree, Qt::LeftButton, {}, LabelPoint(m_deep));
        QTest::mouseClick(tree, Qt::LeftButton, {}, CheckBoxPoint(m_deep));
        QTest::mouseDClick(tree, Qt::LeftButton, {}, CheckBoxPoint(m_basic));
        for (int key : {Qt::Key_Space, Qt::Key_Down, Qt::Key_Up})
            QTest::keyClick(&Tree(), Qt::Key(key));
        CMailGridRow* row = Grid().GetRow(1);
        QTest::mouseClick(GridCtrl().viewport(), Qt::LeftButton, {}, CellPoint(row, kColCheck));
        QTest::mouseDClick(GridCtrl().viewport(), Qt::LeftButton, {}, CellPoint(row, kColCheck));
        QTest::mouseClick(GridCtrl().viewport(), Qt::LeftButton, {}, CellPoint(row, kColSubject));
        QTest::keyClick(&GridCtrl(), Qt::Key_Space);
        EXPECT_TRUE(row->IsChecked());
    });
    ExpectNothingChanged();
}

TEST_F(BusyTest, MessagesAndCommandsThatWouldChangeTheRunAreDropped)
{
    // basic listed first: the frame has a listed file whose marks a stray message could change.
    List(m_basic);
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"UM_LOAD_DBX", [this] { return SendToMainWindow(UM_LOAD_DBX, quintptr(m_basic), 0) == 0; }},
        {"UM_TREE_CHECK", [this] { return SendToMainWindow(UM_TREE_CHECK, quintptr(m_deep), 0) == 0; }},
        {"UM_GRID_CHECK", [this] { return SendToMainWindow(UM_GRID_CHECK, quintptr(Grid().GetRow(0)), 0) == 0; }},
        {"UM_PREVIEW_MESSAGE",
         [this] { return SendToMainWindow(UM_PREVIEW_MESSAGE, 0, qintptr(quint32(Grid().GetRow(0)->GetKey()))) == 0; }},
        {"UM_AUTO_OPEN", [] { return SendToMainWindow(UM_AUTO_OPEN, 0, 0) == 0; }},
        {"Open", [this] { return !m_frame->OnCommand(ID_FILE_OPEN_DBX); }},
        {"Select All", [this] { return !m_frame->OnCommand(ID_SELECT_ALL_ITEMS); }},
        {"UnSelect All", [this] { return !m_frame->OnCommand(ID_UNSELECT_ALL_ITEMS); }},
    };
    for (const auto& entry : cases) {
        const auto& send = entry.second;
        SCOPED_TRACE(entry.first);
        m_prompts.openAnswers.push_back({QStringLiteral("/elsewhere/opened.dbx")});
        bool dropped = false;
        DuringBigListing([&] { dropped = send(); });
        EXPECT_TRUE(dropped);
        ExpectNothingChanged();
        EXPECT_EQ(Tree().topLevelItemCount(), 1) << "a file was opened";
        m_prompts.openAnswers.clear();
    }
}

// The save path: the engine object of the file being saved outlives anything the pump brings.
class BusySaveTest : public savetest::SaveTest
{
protected:
    void BuildDrive() override
    {
        FrameTest::BuildDrive();
        Track(WriteBigFile(MailFolder(m_drive.path(), kUser, kIdentity)));
    }
};

TEST_F(BusySaveTest, AListingAskedForDuringASaveIsDropped)
{
    StartFrame();
    MarkOnly({"big"});
    QTreeWidgetItem* basic = FileItem("basic");
    const int rows = EngineRowCount(FileItem("big")->text(0)); // before the save holds the file
    CDbxReader* running = nullptr;
    qintptr listResult = -1, checkResult = -1;
    WhenPumped([] { return g_bBusy && g_nEmlCounter >= 5; },
               [&] {
                   running = m_frame->m_pReader.get();
                   listResult = SendToMainWindow(UM_LOAD_DBX, quintptr(basic), 0);
                   checkResult = SendToMainWindow(UM_TREE_CHECK, quintptr(basic), 1);
                   EXPECT_EQ(m_frame->m_pReader.get(), running);
               });
    AnswerEml(m_dest.path());
    ASSERT_TRUE(Save());

    ASSERT_NE(running, nullptr) << "the save ended before the pump let the test in";
    EXPECT_EQ(listResult, 0);
    EXPECT_EQ(checkResult, 0);
    EXPECT_EQ(m_prompts.Messages(), QStringList({savetest::kComplete}));
    EXPECT_EQ(DestFolders(), QStringList({"BIG.DBX"}));
    EXPECT_EQ(int(storetest::FilesIn(m_dest.filePath("BIG.DBX")).size()), rows);
    EXPECT_FALSE(CFolderTreeCtrl::GetCheck(basic));
    EXPECT_FALSE(CFolderTreeCtrl::IsBold(basic));
    EXPECT_TRUE(m_frame->m_strListedFile.isEmpty());
}

// A preview of a long message pumps while the engine writes and reads it, so that the window
// answers; what arrives meanwhile is dropped as in a run, and the engine object stays.
class BusyPreviewTest : public FrameTest
{
protected:
    void BuildDrive() override
    {
        FrameTest::BuildDrive();
        dbxtest::DbxImageBuilder image;
        const QByteArray text = dbxtest::MailText("long", 40 << 20);
        image.AddMessage(text, dbxtest::Disposition::Indexed,
                         dbxtest::ShuffledBlocks(image.Size(), dbxtest::BlocksFor(text.size()), 9));
        image.BuildIndex();
        const QString path = MailFolder(m_drive.path(), kUser, kIdentity) + "/long.dbx";
        ASSERT_TRUE(image.WriteTo(path));
        Track(path);
    }
};

TEST_F(BusyPreviewTest, ThePreviewOfALongMessageLetsTheWindowAnswerAndDropsWhatWouldChangeIt)
{
    StartFrame();
    QTreeWidgetItem* item = FileItem("long");
    QTreeWidgetItem* basic = FileItem("basic");
    ASSERT_TRUE(item && basic);
    List(item);
    ASSERT_EQ(Grid().GetRowCount(), 1);
    CMailGridRow* row = Grid().GetRow(0);
    CDbxReader* previewing = nullptr;
    qintptr listResult = -1, previewResult = -1;
    bool openDropped = false;
    WhenPumped([this] { return g_bBusy && !GridCtrl().isEnabled(); },
               [&] {
                   previewing = m_frame->m_pReader.get();
                   listResult = SendToMainWindow(UM_LOAD_DBX, quintptr(basic), 0);
                   previewResult = SendToMainWindow(UM_PREVIEW_MESSAGE, 0, qintptr(quint32(row->GetKey())));
                   openDropped = !m_frame->OnCommand(ID_FILE_OPEN_DBX);
                   EXPECT_FALSE(m_frame->close()) << "the window closed under the preview";
               });
    ClickCell(row, kColSubject);

    ASSERT_NE(previewing, nullptr) << "the window did not answer while the preview was made";
    EXPECT_EQ(m_frame->m_pReader.get(), previewing);
    EXPECT_EQ(listResult, 0);
    EXPECT_EQ(previewResult, 0);
    EXPECT_TRUE(openDropped);
    EXPECT_EQ(Preview().m_strSubject, "long");
    EXPECT_FALSE(g_bBusy);
    EXPECT_TRUE(GridCtrl().isEnabled());
    EXPECT_TRUE(Tree().isEnabled());
    EXPECT_EQ(m_frame->m_strListedFile, item->text(0));
    // The closing question is answered Yes; the window still stays.
    EXPECT_EQ(m_prompts.Messages(), QStringList({QStringLiteral("Are you sure , you want to close this application?"),
                                                 QStringLiteral("Please stop the current process.")}));
}

} // namespace
