// The Saving Options dialog and the mail-store folder chooser it runs.
#include "app/AppLook.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/OeFolderSelectDlg.h"
#include "app/dialogs/SaveOptionsDlg.h"
#include "platform/maildir/MaildirNamespace.h"

#include "ScopedSettings.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedPrompts.h"
#include "support/StoreTestFiles.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Dlg = CSaveOptionsDlg;
// The target radios come first, then the range radios; CheckedOf reports in this order, so
// expected lists name the target before the range.
const int kAllRadios[] = { Dlg::IDC_SAVE_AS_DBX, Dlg::IDC_SAVE_AS_EML, Dlg::IDC_SAVE_ALL_SELECTED, Dlg::IDC_SAVE_ALL,
                           Dlg::IDC_SAVE_ALL_BUT_DELETED, Dlg::IDC_SAVE_ALL_BUT_EXISTING };

// Text of a button or a label, and an empty string for any other widget, so one table can check
// both kinds.
QString TextOf(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    return {};
}

// Ids of the checked radios, in the order of kAllRadios.
std::vector<int> CheckedOf(const CSaveOptionsDlg& dlg)
{
    std::vector<int> ids;
    for (int id : kAllRadios)
        if (dlg.IsChecked(id))
            ids.push_back(id);
    return ids;
}

// A store A (with A1, A2) and B at `root`; returns their ids by name.
std::map<QString, STOREFOLDERID> MakeStore(const QString& root)
{
    // Each CreateFolder writes the new id into its map entry, which the children's calls then read
    // as their parent; parent 0 puts a folder at the top.
    std::map<QString, STOREFOLDERID> ids;
    CMaildirStoreNamespace store;
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(store.Initialize(root), S_OK);
    EXPECT_EQ(store.CreateFolder(0, "A", ids["A"]), S_OK);
    EXPECT_EQ(store.CreateFolder(ids["A"], "A1", ids["A1"]), S_OK);
    EXPECT_EQ(store.CreateFolder(ids["A"], "A2", ids["A2"]), S_OK);
    EXPECT_EQ(store.CreateFolder(0, "B", ids["B"]), S_OK);
    return ids;
}

QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text)
{
    // Searches the whole tree for an exact text and takes the first match, or nullptr when there
    // is none.
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

class SaveOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(settings.isValid());
        // The store root is a Maildir under the temporary folder that is not made here;
        // NewStoreOffersItsRootToSaveInto relies on it being absent.
        storeRoot = tmp.filePath("Maildir");
        settings.Set("StoreRoot", storeRoot);
    }

    // Shows the dialog and presses its OK button.
    void PressOk(CSaveOptionsDlg& dlg)
    {
        // Shown first so the click reaches a visible button and isVisible afterwards tells whether
        // OK closed the dialog.
        if (!dlg.isVisible())
            dlg.show();
        QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    }

    QTemporaryDir tmp;
    ScopedSettings settings;
    // Queued answers for dialogs and folder browsers, and the record of shown prompts that the
    // tests read.
    ScriptedPrompts prompts;
    QString storeRoot;
};

TEST_F(SaveOptionsTest, OpensWithSaveAsDbxAndSaveAllCheckedAndOnlyTheTargetChoosable)
{
    CSaveOptionsDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "Saving Options");
    EXPECT_TRUE(dlg.m_strFolder.isEmpty());
    EXPECT_EQ(CheckedOf(dlg), (std::vector<int> { Dlg::IDC_SAVE_AS_DBX, Dlg::IDC_SAVE_ALL }));

    // Sizes and places are given in dialog units and converted with the dialog's own font, then
    // compared in pixels.
    const CDialogUnits units(dlg.font());
    EXPECT_EQ(dlg.size(), units.Size(341, 202));
    struct Control
    {
        int id;
        QString text;
        QRect dlu;
        bool enabled;
    };
    const Control controls[] = {
        { IDOK, "OK", { 115, 181, 50, 14 }, true },
        { IDCANCEL, "Cancel", { 181, 181, 50, 14 }, true },
        { Dlg::IDC_SAVE_AS_DBX, "Save as DBX (Select this option to save emails in new .DBX file)", { 43, 22, 243, 10 }, true },
        { Dlg::IDC_SAVE_AS_EML, "Save as EML (Select this option to save emails in .EML files)", { 44, 42, 257, 11 }, true },
        { Dlg::IDC_SAVE_ALL, "Save all (Select this option to save every recovered emails)", { 41, 101, 274, 14 }, true },
        { Dlg::IDC_SAVE_ALL_BUT_DELETED,
          "Save all but deleted (Select this option to save only the deleted recovered emails)", { 41, 120, 274, 14 },
          false },
        { Dlg::IDC_SAVE_ALL_BUT_EXISTING,
          "Save all but existing (Select this option to save only the existing recovered emails ",
          { 41, 139, 274, 16 }, false },
        { Dlg::IDC_SAVE_ALL_BUT_EXISTING_2, "excluding deleted recovered emails)", { 52, 154, 127, 9 }, false },
        { Dlg::IDC_SAVE_ALL_SELECTED, "Save all selected (Select this option to save selected recovered emails)",
          { 41, 83, 274, 14 }, false },
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        QWidget* widget = dlg.GetDlgItem(c.id);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(TextOf(widget), c.text);
        EXPECT_EQ(widget->geometry(), units.Rect(c.dlu.x(), c.dlu.y(), c.dlu.width(), c.dlu.height()));
        EXPECT_EQ(widget->isEnabled(), c.enabled);
    }
    // OK is the default button and holds focus once shown, so Enter accepts.
    EXPECT_TRUE(static_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->isDefault());
    dlg.show();
    EXPECT_EQ(dlg.focusWidget(), dlg.GetDlgItem(IDOK));
}

// The darkest pixel of a radio button's text as it renders.
int DarkestTextPixel(QAbstractButton* button)
{
    // Only the text area of the button, as its style lays it out, is grabbed, and the lowest
    // lightness (0 for black up to 255 for white) among its pixels is returned.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect text = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    const QImage image = button->grab(text).toImage();
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
    return darkest;
}

TEST_F(SaveOptionsTest, DisabledRangesRenderGreyInEveryLook)
{
    // Each id in this range is passed to LookForId and that look applied before a fresh dialog is
    // made.
    for (int id = 32833; id <= 32842; ++id) {
        SCOPED_TRACE(id);
        ApplyLook(LookForId(id));
        CSaveOptionsDlg dlg;
        dlg.show();
        auto* saveAll = qobject_cast<QAbstractButton*>(dlg.GetDlgItem(Dlg::IDC_SAVE_ALL));
        ASSERT_TRUE(saveAll->isEnabled());
        // Enabled text must reach below 60 in lightness and disabled text stay above 100, so
        // disabled labels render grey rather than black.
        EXPECT_LT(DarkestTextPixel(saveAll), 60);
        for (int disabled : { Dlg::IDC_SAVE_ALL_SELECTED, Dlg::IDC_SAVE_ALL_BUT_DELETED,
                              Dlg::IDC_SAVE_ALL_BUT_EXISTING }) {
            SCOPED_TRACE(disabled);
            auto* radio = qobject_cast<QAbstractButton*>(dlg.GetDlgItem(disabled));
            ASSERT_FALSE(radio->isEnabled());
            EXPECT_GT(DarkestTextPixel(radio), 100);
        }
    }
}

// Handlers are called directly through member pointers, without showing the dialog; a target
// handler leaves the range choice alone and a range handler leaves the target alone.
TEST_F(SaveOptionsTest, RadioHandlersKeepEachSetExclusiveAndLeaveTheOtherSetAlone)
{
    using Handler = void (CSaveOptionsDlg::*)();
    struct Case
    {
        const char* name;
        std::vector<Handler> steps;
        std::vector<int> checked;
    };
    const Case cases[] = {
        { "eml", { &Dlg::OnSaveAsEml }, { Dlg::IDC_SAVE_AS_EML, Dlg::IDC_SAVE_ALL } },
        { "eml then dbx", { &Dlg::OnSaveAsEml, &Dlg::OnSaveAsDbx }, { Dlg::IDC_SAVE_AS_DBX, Dlg::IDC_SAVE_ALL } },
        { "selected", { &Dlg::OnSaveAllSelected }, { Dlg::IDC_SAVE_AS_DBX, Dlg::IDC_SAVE_ALL_SELECTED } },
        { "but deleted", { &Dlg::OnSaveAllButDeleted }, { Dlg::IDC_SAVE_AS_DBX, Dlg::IDC_SAVE_ALL_BUT_DELETED } },
        { "eml, but existing", { &Dlg::OnSaveAsEml, &Dlg::OnSaveAllButExisting },
          { Dlg::IDC_SAVE_AS_EML, Dlg::IDC_SAVE_ALL_BUT_EXISTING } },
        { "but existing then all", { &Dlg::OnSaveAllButExisting, &Dlg::OnSaveAll },
          { Dlg::IDC_SAVE_AS_DBX, Dlg::IDC_SAVE_ALL } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSaveOptionsDlg dlg;
        for (Handler step : c.steps)
            (dlg.*step)();
        EXPECT_EQ(CheckedOf(dlg), c.checked);
    }
}

TEST_F(SaveOptionsTest, ClicksSwitchTheTargetAndAClickOnTheCheckedButtonKeepsIt)
{
    CSaveOptionsDlg dlg;
    dlg.show();
    QTest::mouseClick(dlg.GetDlgItem(Dlg::IDC_SAVE_AS_EML), Qt::LeftButton);
    EXPECT_EQ(CheckedOf(dlg), (std::vector<int> { Dlg::IDC_SAVE_AS_EML, Dlg::IDC_SAVE_ALL }));
    // Clicking the already checked radio keeps it checked.
    QTest::mouseClick(dlg.GetDlgItem(Dlg::IDC_SAVE_AS_EML), Qt::LeftButton);
    QTest::mouseClick(dlg.GetDlgItem(Dlg::IDC_SAVE_ALL), Qt::LeftButton);
    EXPECT_EQ(CheckedOf(dlg), (std::vector<int> { Dlg::IDC_SAVE_AS_EML, Dlg::IDC_SAVE_ALL }));
    // A disabled range button takes no click.
    QTest::mouseClick(dlg.GetDlgItem(Dlg::IDC_SAVE_ALL_BUT_DELETED), Qt::LeftButton);
    EXPECT_EQ(CheckedOf(dlg), (std::vector<int> { Dlg::IDC_SAVE_AS_EML, Dlg::IDC_SAVE_ALL }));
}

// The store target is the default, so each OK runs the folder chooser until a run of it returns
// with a folder.
TEST_F(SaveOptionsTest, StoreTargetRunsTheChooserUntilAFolderIsChosen)
{
    const auto ids = MakeStore(storeRoot);
    CSaveOptionsDlg dlg;
    // First press: the chooser is cancelled; second: OK without a selection, then cancelled.
    prompts.dialogAnswers.push_back([](QDialog&) { return int(QDialog::Rejected); });
    prompts.dialogAnswers.push_back([](QDialog& d) {
        // OnOK with nothing selected shows "Please Select Folder" and leaves the chooser
        // unaccepted, so the options dialog stays open with no target set.
        static_cast<COeFolderSelectDlg&>(d).OnOK();
        return d.result();
    });
    prompts.dialogAnswers.push_back([](QDialog& d) {
        auto& chooser = static_cast<COeFolderSelectDlg&>(d);
        // Third answer selects A2 and accepts.
        FindItem(chooser.m_wndTree, "A2")->setSelected(true);
        chooser.OnOK();
        return chooser.result();
    });
    PressOk(dlg);
    EXPECT_TRUE(dlg.isVisible());
    PressOk(dlg);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(prompts.Messages(), QStringList { "Please Select Folder" });
    EXPECT_EQ(dlg.m_nSaveTarget, 0);

    PressOk(dlg);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_nSaveTarget, SAVETARGET_OEFOLDER);
    EXPECT_EQ(dlg.m_dwOeFolderId, ids.at("A2"));
    EXPECT_EQ(dlg.m_nSaveRange, SAVERANGE_ALL);
    // Four prompts in all, the three chooser runs and the one message; the first is the chooser,
    // known by its title.
    ASSERT_EQ(prompts.shown.size(), 4u);
    EXPECT_EQ(prompts.shown[0].kind, "dialog");
    EXPECT_EQ(prompts.shown[0].text, "Outlook Express Folder Selection");
}

TEST_F(SaveOptionsTest, EmlTargetRefusesCdRomsAndUnwritableFoldersBeforeAnythingIsSaved)
{
    const QString good = tmp.filePath("out");
    ASSERT_TRUE(QDir().mkpath(good));
    const QString cdrom = tmp.filePath("cdrom");
    ASSERT_TRUE(QDir().mkpath(cdrom));
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("plain"), "x"));
    const QString underFile = tmp.filePath("plain/sub"); // no folder can be made there, even by root

    CSaveOptionsDlg dlg;
    // m_volumeOf is swapped so the cdrom folder reports a read-only iso9660 volume, while every
    // other path goes to the real VolumeOf.
    dlg.m_volumeOf = [&](const QString& path) {
        return path == cdrom ? SaveVolumeInfo { "iso9660", true } : VolumeOf(path);
    };
    dlg.OnSaveAsEml();
    // Cancelled browser, a CD-ROM, a path under a file, then a good folder.
    prompts.folderAnswers = { QString(), cdrom, underFile, good };
    const char* const bad = "Please Select appropriate path for saving repaired file(s)";
    // The three presses meet the cancelled browser, the CD-ROM and the path under a file; a cancel
    // gives no message, so two messages in all.
    for (int press = 0; press < 3; ++press) {
        SCOPED_TRACE(press);
        PressOk(dlg);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.m_nSaveTarget, 0);
    }
    EXPECT_EQ(prompts.Messages(), (QStringList { bad, bad }));
    PressOk(dlg);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_nSaveTarget, SAVETARGET_EMLFILES);
    // The chosen folder is kept with native separators.
    EXPECT_EQ(dlg.m_strFolder, QDir::toNativeSeparators(good));
    EXPECT_EQ(dlg.m_nSaveRange, SAVERANGE_ALL);
    for (const auto& shown : prompts.shown) {
        if (shown.kind == "folder") {
            EXPECT_EQ(shown.text, "Select folder path");
        }
    }
    // The writability probe leaves nothing behind.
    EXPECT_TRUE(QDir(good).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(SaveOptionsTest, ReadOnlyFolderIsRefused)
{
    // GTEST_SKIP ends the test here when run as root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: permission bits do not stop root's writes (a path under a file "
                        "covers the refusal instead)";
    const QString folder = tmp.filePath("readonly");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Only read and search are left for the owner, so nothing can be made inside.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    CSaveOptionsDlg dlg;
    prompts.folderAnswers = { folder };
    // A refused folder gives an empty path and shows kErrBadFolder.
    EXPECT_TRUE(dlg.BrowseForSaveFolder().isEmpty());
    EXPECT_EQ(prompts.Messages(), QStringList { CSaveOptionsDlg::kErrBadFolder });
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A volume counts as a CD-ROM only when it is read-only and its type is iso9660 or udf in any
// letter case; a read-only squashfs or ext4 does not count, nor does a writable iso9660.
TEST(SaveFolderCheck, CdRomIsAReadOnlyIso9660OrUdfVolume)
{
    struct Case
    {
        QByteArray type;
        bool readOnly;
        bool cdrom;
    };
    const Case cases[] = {
        { "iso9660", true, true }, { "udf", true, true },   { "UDF", true, true },
        { "iso9660", false, false }, { "udf", false, false }, { "ext4", true, false },
        { "squashfs", true, false }, { "", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.constData());
        SCOPED_TRACE(c.readOnly);
        EXPECT_EQ(IsCdRomVolume(SaveVolumeInfo { c.type, c.readOnly }), c.cdrom);
    }
}

TEST_F(SaveOptionsTest, ChooserListsTheStoreWithFolderIdsAndNeedsASelection)
{
    const auto ids = MakeStore(storeRoot);
    COeFolderSelectDlg chooser;
    EXPECT_EQ(chooser.windowTitle(), "Outlook Express Folder Selection");
    const CDialogUnits units(chooser.font());
    EXPECT_EQ(chooser.size(), units.Size(260, 231));
    EXPECT_EQ(chooser.m_wndTree->geometry(), units.Rect(7, 28, 246, 174));
    auto* prompt = chooser.findChild<QLabel*>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), "Please Select Folder to Save  Emails");

    // The store's root on top (id 0, opened), below it the folders depth first, each with its
    // id; no check boxes shown, nothing selected, no folder expanded.
    const QString rootName = COeFolderSelectDlg::RootName(storeRoot);
    // The root's text is "Local Folders (", the store root with native separators, and ")".
    EXPECT_EQ(rootName, "Local Folders (" + QDir::toNativeSeparators(storeRoot) + ")");
    ASSERT_EQ(chooser.m_wndTree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = chooser.m_wndTree->topLevelItem(0);
    EXPECT_EQ(root->text(0), rootName);
    EXPECT_TRUE(root->isExpanded());
    QStringList order;
    for (QTreeWidgetItemIterator it(chooser.m_wndTree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        // Items below a folder read as parent/name, one level only, while the root and the top
        // folders read by name alone, so A1 shows up as "A/A1".
        const QString path = item->parent() && item->parent() != root ? item->parent()->text(0) + "/" + item->text(0)
                                                                        : item->text(0);
        order << path;
        SCOPED_TRACE(path.toStdString());
        // The root carries FOLDERID_ROOT in kFolderIdRole, and every other item the store id found
        // by its name.
        EXPECT_EQ(item->data(0, COeFolderSelectDlg::kFolderIdRole).toUInt(),
                  item == root ? FOLDERID_ROOT : ids.at(item->text(0)));
        // No CheckStateRole data means no check box is drawn.
        EXPECT_FALSE(item->data(0, Qt::CheckStateRole).isValid());
        EXPECT_EQ(item->isExpanded(), item == root);
    }
    EXPECT_EQ(order, (QStringList { rootName, "A", "A/A1", "A/A2", "B" }));
    EXPECT_TRUE(chooser.m_wndTree->selectedItems().isEmpty());

    chooser.show();
    chooser.m_wndTree->setFocus(); // focus alone chooses nothing
    // The first push button is taken as OK; with nothing selected it shows "Please Select Folder"
    // and the chooser stays open.
    QTest::mouseClick(chooser.findChildren<QPushButton*>().at(0), Qt::LeftButton);
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_EQ(prompts.Messages(), QStringList { "Please Select Folder" });

    QTreeWidgetItem* a1 = FindItem(chooser.m_wndTree, "A1");
    // Expanded first so A1 has a visible rectangle to click.
    chooser.m_wndTree->expandAll();
    QTest::mouseClick(chooser.m_wndTree->viewport(), Qt::LeftButton, {},
                      chooser.m_wndTree->visualItemRect(a1).center());
    ASSERT_TRUE(a1->isSelected());
    QTest::mouseClick(chooser.findChildren<QPushButton*>().at(0), Qt::LeftButton);
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.m_dwSelectedFolder, ids.at("A1"));
}

TEST_F(SaveOptionsTest, NewStoreOffersItsRootToSaveInto)
{
    // No store yet: the chooser makes an empty one, and its root can be chosen.
    ASSERT_FALSE(QFileInfo::exists(storeRoot));
    CSaveOptionsDlg dlg;
    // Inside the answer, the chooser has found no error and shows one root with no children.
    prompts.dialogAnswers.push_back([this](QDialog& d) {
        auto& chooser = static_cast<COeFolderSelectDlg&>(d);
        EXPECT_TRUE(chooser.m_strStoreError.isEmpty());
        EXPECT_EQ(chooser.m_wndTree->topLevelItemCount(), 1);
        QTreeWidgetItem* root = FindItem(chooser.m_wndTree, COeFolderSelectDlg::RootName(storeRoot));
        // A missing root rejects the chooser, so the checks after the press fail instead of the
        // test using a null item.
        if (!root)
            return int(QDialog::Rejected);
        EXPECT_EQ(root->childCount(), 0);
        chooser.show();
        QTest::mouseClick(chooser.m_wndTree->viewport(), Qt::LeftButton, {},
                          chooser.m_wndTree->visualItemRect(root).center());
        chooser.OnOK();
        return chooser.result();
    });
    PressOk(dlg);
    EXPECT_TRUE(prompts.Messages().isEmpty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_nSaveTarget, SAVETARGET_OEFOLDER);
    EXPECT_EQ(dlg.m_dwOeFolderId, FOLDERID_ROOT);
    // The store now exists on disk, with its cur folder.
    EXPECT_TRUE(QFileInfo(storeRoot + "/cur").isDir());
}

TEST_F(SaveOptionsTest, StoreThatCannotBeUsedIsExplainedOnceAndEmlStaysOpen)
{
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("plain"), "x"));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("documents")));
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("documents/letter.txt"), "x"));
    const QString out = tmp.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const struct
    {
        const char* what;
        QString root;
        QString reason;
    } cases[] = {
        { "a file", tmp.filePath("plain"), "it is a file, not a folder" },
        { "under a file", tmp.filePath("plain/Maildir"), "the folder cannot be created (Not a directory)" },
        { "a folder of other files", tmp.filePath("documents"), "the folder holds other files and is not a mail store" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.Set("StoreRoot", c.root);
        // Each unusable root gives "The mail store", the quoted native path, "cannot be used:",
        // the reason and a full stop.
        const QString message = "The mail store \"" + QDir::toNativeSeparators(c.root) + "\" cannot be used: "
                              + c.reason + ".";
        {
            COeFolderSelectDlg chooser;
            // A chooser made on that root carries the message and lists nothing.
            EXPECT_EQ(chooser.m_strStoreError, message);
            EXPECT_EQ(chooser.m_wndTree->topLevelItemCount(), 0);
        }
        // OK with "Save as DBX": the reason once, no empty chooser; "Save as EML" still works.
        prompts.shown.clear();
        CSaveOptionsDlg dlg;
        PressOk(dlg);
        // OK with the store target shows only that message, no chooser, and keeps the dialog open
        // with DBX still checked.
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].kind, "message");
        EXPECT_EQ(prompts.shown[0].text, message);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.IsChecked(Dlg::IDC_SAVE_AS_DBX));
        dlg.OnSaveAsEml();
        prompts.folderAnswers = { out };
        PressOk(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.m_nSaveTarget, SAVETARGET_EMLFILES);
    }
    // Nothing was written into the unusable roots: plain keeps its one byte and documents only its
    // letter.
    EXPECT_EQ(storetest::ReadFile(tmp.filePath("plain")), "x");
    EXPECT_EQ(storetest::FilesIn(tmp.filePath("documents")), QStringList { "letter.txt" });
}

TEST_F(SaveOptionsTest, ReadOnlyStoreIsExplained)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: permission bits do not stop root's writes";
    // An empty folder that cannot become a store, and a store that can no longer be written.
    const QString existing = tmp.filePath("store");
    MakeStore(existing);
    for (const QString& root : { storeRoot, existing }) {
        SCOPED_TRACE(root.toStdString());
        // storeRoot did not exist, so mkpath makes it as an empty folder, while the existing store
        // is already there.
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner));
        settings.Set("StoreRoot", root);
        COeFolderSelectDlg chooser;
        // Both the empty folder and the existing store must be reported as not writable.
        EXPECT_TRUE(chooser.m_strStoreError.contains("cannot be written to")) << chooser.m_strStoreError.toStdString();
        // The owner's write bit comes back before the next root is tried.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

} // namespace
