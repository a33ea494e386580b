// The Save command into folders of .eml files, end to end through the real main window.
#include "FailingRun.h"
#include "SaveFixture.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using savetest::kAborted;
using savetest::kComplete;

class SaveEmlTest : public savetest::SaveTest
{
};

TEST_F(SaveEmlTest, CheckedBoldAndListedFilesAreSavedWholeAndByteForByte)
{
    StartFrame();
    // basic listed before the save (its engine object still holds it open), deep-tree with only
    // some messages chosen (bold, not checked), varied checked.
    List(FileItem("basic"));
    ASSERT_GT(Grid().GetRowCount(), 0);
    const QString caption = m_frame->m_pListView->CaptionText();
    CFolderTreeCtrl::SetCheck(FileItem("deep-tree"), false);
    CFolderTreeCtrl::SetBold(FileItem("deep-tree"), true);

    AnswerEml(m_dest.path());
    ASSERT_TRUE(Save());

    EXPECT_EQ(DestFolders(), QStringList({ "BASIC.DBX", "DEEP-TREE.DBX", "VARIED.DBX" }));
    savetest::ExpectEmlFolder(m_dest.filePath("BASIC.DBX"), "basic");
    savetest::ExpectEmlFolder(m_dest.filePath("DEEP-TREE.DBX"), "deep-tree");
    savetest::ExpectEmlFolder(m_dest.filePath("VARIED.DBX"), "varied");

    EXPECT_EQ(m_prompts.Messages(), QStringList({ kComplete }));
    EXPECT_EQ(PreviewText(), kComplete);
    EXPECT_TRUE(m_frame->m_pProgressDlg->IsHidePending());
    EXPECT_TRUE(m_frame->m_pProgressDlg->m_stcTask->text().startsWith("Saving : "));
    EXPECT_EQ(Grid().GetRowCount(), 0);
    EXPECT_EQ(m_frame->m_pListView->CaptionText(), caption);
    EXPECT_TRUE(Tree().isEnabled());
    EXPECT_TRUE(GridCtrl().isEnabled());
    EXPECT_FALSE(g_bBusy);
    EXPECT_FALSE(CFolderTreeCtrl::GetCheck(FileItem("deep-tree")));
    EXPECT_TRUE(CFolderTreeCtrl::IsBold(FileItem("deep-tree")));
    EXPECT_TRUE(CFolderTreeCtrl::GetCheck(FileItem("varied")));
    // The output folder of the last file saved, the last file in tree order, stays set.
    QTreeWidgetItem* last = nullptr;
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
        if ((*it)->childCount() == 0)
            last = *it;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(m_frame->m_strOutputDir,
              m_dest.filePath(SaveFileNameOf(last->text(0)).toUpper()) + QDir::separator());
}

TEST_F(SaveEmlTest, BusyNothingMarkedOrOptionsCancelledWritesNothing)
{
    StartFrame();
    // While a listing or a save runs the command is dropped, and the handler refuses by itself.
    g_bBusy = true;
    EXPECT_FALSE(Save());
    m_frame->OnFileSave();
    g_bBusy = false;
    EXPECT_EQ(m_prompts.Messages(), QStringList({ "Please let the current process finish." }));
    m_prompts.shown.clear();

    MarkOnly({});
    AnswerEml(m_dest.path());
    ASSERT_TRUE(Save());
    EXPECT_EQ(m_prompts.Messages(), QStringList({ "Please select folder" }));
    ASSERT_EQ(m_prompts.shown.size(), 1u) << "no dialog after the message";

    MarkOnly({ "basic" });
    m_prompts.shown.clear();
    m_prompts.dialogAnswers.clear();
    m_prompts.dialogAnswers.push_back([](QDialog&) { return int(QDialog::Rejected); });
    ASSERT_TRUE(Save());
    ASSERT_EQ(m_prompts.shown.size(), 1u);
    EXPECT_EQ(m_prompts.shown[0].kind, "dialog");
    EXPECT_TRUE(DestFolders().isEmpty());
    EXPECT_TRUE(m_prompts.Messages().isEmpty());
}

// Two identities, each with a copy of basic.dbx named Inbox.dbx.
class TwoInboxesTest : public savetest::SaveTest
{
    void BuildDrive() override
    {
        AddInbox(frametest::kUser, frametest::kIdentity);
        AddInbox("bob", "{0A1B2C3D-0000-4000-8000-000000000001}");
    }

    void AddInbox(const QString& user, const QString& identity)
    {
        const QString folder = MailFolder(m_drive.path(), user, identity);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(testpaths::sampleDir() + "/basic.dbx", folder + "/Inbox.dbx"));
        Track(folder + "/Inbox.dbx");
    }
};

TEST_F(TwoInboxesTest, SameFileNamesAndASecondSaveGetNewNumberedFolders)
{
    StartFrame();
    AnswerEml(m_dest.path());
    ASSERT_TRUE(Save());
    EXPECT_EQ(DestFolders(), QStringList({ "INBOX(1).DBX", "INBOX.DBX" }));
    const QByteArray firstRun = frametest::FileSha(m_dest.filePath("INBOX.DBX/0.eml"));

    AnswerEml(m_dest.path());
    ASSERT_TRUE(Save());
    EXPECT_EQ(DestFolders(), QStringList({ "INBOX(1).DBX", "INBOX(2).DBX", "INBOX(3).DBX", "INBOX.DBX" }));
    for (const char* folder : { "INBOX.DBX", "INBOX(1).DBX", "INBOX(2).DBX", "INBOX(3).DBX" })
        savetest::ExpectEmlFolder(m_dest.filePath(folder), "basic");
    EXPECT_EQ(frametest::FileSha(m_dest.filePath("INBOX.DBX/0.eml")), firstRun);
    EXPECT_EQ(m_prompts.Messages(), QStringList({ kComplete, kComplete }));
}

TEST_F(SaveEmlTest, CancelDuringTheFirstFileStopsTheWholeSave)
{
    StartFrame();
    // The first file in tree order is the one the save starts with.
    QTreeWidgetItem* first = nullptr;
    for (QTreeWidgetItemIterator it(&Tree()); *it && !first; ++it)
        if ((*it)->childCount() == 0)
            first = *it;
    ASSERT_NE(first, nullptr);
    const QString firstFolder = SaveFileNameOf(first->text(0)).toUpper();

    AnswerEml(m_dest.path());
    WhenPumped([] { return g_bBusy && g_nEmlCounter >= 3; }, [this] { m_frame->m_pProgressDlg->OnCancel(); });
    ASSERT_TRUE(Save());

    EXPECT_EQ(DestFolders(), QStringList({ firstFolder }));
    const int written = int(storetest::FilesIn(m_dest.filePath(firstFolder)).size());
    EXPECT_GE(written, 3);
    EXPECT_LT(written, int(savetest::EngineSave(QFileInfo(first->text(0)).completeBaseName()).size()));
    EXPECT_EQ(m_prompts.Messages(),
              QStringList({ "Are you sure that you want to stop the current process?", kAborted }));
    EXPECT_EQ(PreviewText(), kAborted);
    EXPECT_TRUE(Tree().isEnabled());
    EXPECT_FALSE(g_bBusy);
}

TEST_F(SaveEmlTest, DestinationReplacedByAFileIsReportedForEveryFile)
{
    StartFrame();
    MarkOnly({ "basic", "deep-tree" });
    // The browser accepted a folder that is a plain file by the time the save starts, which no
    // permission bit could do when the tests run as root.
    ASSERT_TRUE(QDir(m_dest.path()).mkdir("out"));
    AnswerEml(m_dest.filePath("out"), [this] {
        QDir(m_dest.filePath("out")).removeRecursively();
        storetest::WriteFile(m_dest.filePath("out"), "not a folder");
    });
    ASSERT_TRUE(Save());

    const QStringList messages = m_prompts.Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Some emails could not be saved:\n")) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(kComplete));
    for (const char* sample : { "basic", "deep-tree" }) {
        const QString folder = m_dest.filePath("out/" + QString(sample).toUpper() + ".DBX");
        EXPECT_TRUE(messages[0].contains("\n" + FileItem(sample)->text(0) + ": the folder \"" + folder
                                         + "\" could not be created: Not a directory; no email of it was saved"))
            << messages[0].toStdString();
    }
    EXPECT_EQ(messages[0].count('\n'), 2);
    EXPECT_EQ(PreviewText(), messages[0]);
    EXPECT_EQ(storetest::ReadFile(m_dest.filePath("out")), "not a folder");
}

TEST_F(SaveEmlTest, MarkedFilesThatVanishedAreNamedButFolderItemsAreNot)
{
    StartFrame();
    MarkOnly({ "basic", "deep-tree" });
    // A file of an identity and a file added by Open are gone by the time of the save (a drive
    // unplugged); the root, user and identity items stay checked.
    const QString gone = FileItem("deep-tree")->text(0);
    const QString aside = m_other.filePath("deep-tree.aside");
    ASSERT_TRUE(QFile::rename(gone, aside));
    const QString opened = QDir::toNativeSeparators(m_other.filePath("opened.dbx"));
    AddOpenedFileItem(Tree(), opened);

    AnswerEml(m_dest.path());
    const bool saved = Save();
    ASSERT_TRUE(QFile::rename(aside, gone)); // back for the fixture's byte check
    ASSERT_TRUE(saved);

    EXPECT_EQ(m_prompts.Messages(),
              QStringList({ "Some emails could not be saved:\n" + gone
                            + ": the file was not found; no email of it was saved\n" + opened
                            + ": the file was not found; no email of it was saved" }));
    EXPECT_EQ(DestFolders(), QStringList({ "BASIC.DBX" }));
    savetest::ExpectEmlFolder(m_dest.filePath("BASIC.DBX"), "basic");
}

TEST_F(SaveEmlTest, FolderRemovedMidSaveAndLockedFileAreCountedNotCalledComplete)
{
    StartFrame();
    MarkOnly({ "basic", "deep-tree", "varied" });
    // Another program holds varied.dbx open exclusively.
    QFile held(FileItem("varied")->text(0));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

    // basic's folder disappears after a few messages; deep-tree is saved after it as usual.
    int copiedBeforeRemoval = -1;
    AnswerEml(m_dest.path());
    WhenPumped([this] { return g_bBusy && m_frame->m_strOutputDir.contains("BASIC.DBX") && g_nEmlCounter >= 5; },
               [&] {
                   // The messages handed over so far are copied on other threads; the folder goes
                   // once they are all in it, so that exactly those count as saved.
                   EXPECT_TRUE(WaitFor([this] { return EmlFilesIn(m_frame->m_strOutputDir) >= g_nEmlCounter; }));
                   copiedBeforeRemoval = g_nEmlCounter;
                   RemovedByTest(FileItem("basic")->text(0), EmlFilesIn(m_frame->m_strOutputDir));
                   QDir(m_frame->m_strOutputDir).removeRecursively();
               });
    ASSERT_TRUE(Save());

    const int total = int(savetest::EngineSave("basic").size());
    ASSERT_GE(copiedBeforeRemoval, 5);
    savetest::ExpectEmlFolder(m_dest.filePath("DEEP-TREE.DBX"), "deep-tree");
    EXPECT_FALSE(QFileInfo::exists(m_dest.filePath("BASIC.DBX")));
    const QStringList messages = m_prompts.Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Some emails could not be saved:\n")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("\n%1: %2 of %3 emails could not be saved")
                                         .arg(FileItem("basic")->text(0))
                                         .arg(total - copiedBeforeRemoval)
                                         .arg(total)))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("\n" + FileItem("varied")->text(0)
                                     + ": the file could not be opened; no email of it was saved"));
    EXPECT_EQ(messages[0].count('\n'), 2);
    EXPECT_EQ(PreviewText(), messages[0]);
}

// Another program appends to a listed file while it is saved (the engine's lock is advisory):
// every message of it is saved whole, and the closing text says so and that the file changed
// while it was read, not that emails could not be saved. The next file is saved as usual.
TEST_F(SaveEmlTest, AFileChangedWhileSavedIsNamedAsChanged)
{
    StartFrame();
    MarkOnly({ "basic", "deep-tree" });
    const QString basic = FileItem("basic")->text(0);
    const qint64 size = QFileInfo(basic).size();
    List(FileItem("basic"));
    const int rows = Grid().GetRowCount();
    bool appended = false;
    AnswerEml(m_dest.path());
    WhenPumped([this] { return g_bBusy && m_frame->m_strOutputDir.contains("BASIC.DBX") && g_nEmlCounter >= 1; },
               [&] {
                   QFile file(basic);
                   ASSERT_TRUE(file.open(QIODevice::Append));
                   ASSERT_EQ(file.write("appended"), 8);
                   appended = true;
               });
    ASSERT_TRUE(Save());
    // The test's own write is undone: the program never writes the file (TearDown).
    ASSERT_TRUE(QFile::resize(basic, size));

    ASSERT_TRUE(appended);
    savetest::ExpectEmlFolder(m_dest.filePath("BASIC.DBX"), "basic");
    savetest::ExpectEmlFolder(m_dest.filePath("DEEP-TREE.DBX"), "deep-tree");
    EXPECT_EQ(m_prompts.Messages(),
              QStringList({ QStringLiteral("Saving process is complete, but some files were changed by another program:\n"
                                           "%1: the file was changed by another program while it was read; all %2 "
                                           "listed emails were saved; once nothing writes to it, list it again and save "
                                           "it again")
                                .arg(basic)
                                .arg(rows) }));
}

// Another program cuts, touches or replaces a listed file before it is saved. The save reads the
// file as it is then; its closing text says that this is not the file that was listed and how
// many of the listed emails were saved. A file unchanged since its listing is saved complete.
TEST_F(SaveEmlTest, AFileChangedSinceItWasListedIsToldWithWhatWasSavedOfItsListing)
{
    StartFrame();
    MarkOnly({ "basic" });
    const QString basic = FileItem("basic")->text(0);
    const QByteArray native = QFile::encodeName(basic);
    const QByteArray original = storetest::ReadFile(basic);
    const auto modified = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(native.constData(), &st), 0);
        return st.st_mtim;
    };
    struct Case
    {
        const char* label;
        std::function<void()> change;
        enum { Unchanged, Touched, Cut, Short } seen;
    };
    const Case cases[] = {
        {"unchanged", [] {}, Case::Unchanged},
        // As a backup tool does: its status changes, not a byte of it.
        {"a hard link made and removed",
         [&] {
             const QByteArray link = native + ".bak";
             ASSERT_EQ(::link(native.constData(), link.constData()), 0);
             ASSERT_EQ(::unlink(link.constData()), 0);
         },
         Case::Unchanged},
        {"made read-only and writable again",
         [&] {
             ASSERT_EQ(::chmod(native.constData(), 0400), 0);
             ASSERT_EQ(::chmod(native.constData(), 0600), 0);
         },
         Case::Unchanged},
        {"cut to a third", [&] { ASSERT_TRUE(QFile::resize(basic, original.size() / 3)); }, Case::Cut},
        // Size, times, device and inode as listed: only the count of what the save found tells.
        {"its middle half rewritten in place and its times put back",
         [&] {
             struct stat st {};
             ASSERT_EQ(::stat(native.constData(), &st), 0);
             QFile file(basic);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.seek(original.size() / 4));
             ASSERT_EQ(file.write(QByteArray(original.size() / 2, '\0')), original.size() / 2);
             file.close();
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
         },
         Case::Short},
        {"its time moved on",
         [&] {
             timespec times[2] = {{0, UTIME_OMIT}, modified()};
             ++times[1].tv_sec;
             ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
         },
         Case::Touched},
        // The same bytes and times in another file put in its place.
        {"replaced by a copy that keeps its size and time",
         [&] {
             const QString copy = basic + ".new";
             ASSERT_TRUE(storetest::WriteFile(copy, original));
             const timespec times[2] = {{0, UTIME_OMIT}, modified()};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);
             ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), native.constData()), 0);
         },
         Case::Touched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_prompts.shown.clear();
        List(FileItem("basic"));
        const int rows = Grid().GetRowCount();
        ASSERT_GT(rows, 0);
        c.change();
        QTemporaryDir dest;
        AnswerEml(dest.path());
        ASSERT_TRUE(Save());
        const int saved = EmlFilesIn(dest.filePath("BASIC.DBX"));
        // The test's own change is undone: the program never writes the file (TearDown).
        ASSERT_TRUE(storetest::WriteFile(basic, original));

        QString expected = kComplete;
        if (c.seen == Case::Short) {
            EXPECT_LT(saved, rows);
            expected = QStringLiteral("Some emails could not be saved:\n%1: the file may have been changed by another "
                                      "program since it was listed; %2 of the %3 listed emails were saved; once nothing "
                                      "writes to it, list it again and save it again")
                           .arg(basic)
                           .arg(saved)
                           .arg(rows);
        } else if (c.seen == Case::Cut) {
            EXPECT_LT(saved, rows);
            expected = QStringLiteral("Some emails could not be saved:\n%1: the file was changed by another program "
                                      "since it was listed; %2 of the %3 listed emails were saved; list it again to "
                                      "see what it holds now")
                           .arg(basic)
                           .arg(saved)
                           .arg(rows);
        } else if (c.seen == Case::Touched) {
            EXPECT_EQ(saved, rows);
            expected = QStringLiteral("Saving process is complete, but some files were changed by another program:\n"
                                      "%1: the file was changed by another program since it was listed; all %2 listed "
                                      "emails were saved; list it again to see what it holds now")
                           .arg(basic)
                           .arg(rows);
        }
        EXPECT_EQ(m_prompts.Messages(), QStringList({ expected }));
    }
}

class FailingSaveTest : public frametest::FailingRunTest<savetest::SaveTest>
{
};

// Memory that runs out while the lost messages of a file are saved, and again while that pass
// saves what it handed out, in the engine or in the save callback, ends that file's save only:
// the closing text names it as not read to its end, what it saved stays, and the next file is
// saved whole.
TEST_F(FailingSaveTest, AnErrorWhileAFailedPassSavesEndsThatFilesSaveOnly)
{
    StartFrame();
    MarkOnly({ "basic", "slow" });
    for (const bool inSaveCallback : { false, true }) {
        SCOPED_TRACE(inSaveCallback ? "in the save callback" : "in the pump");
        m_prompts.shown.clear();
        QTemporaryDir dest;
        AnswerEml(dest.path());
        RunOutOfMemoryInSlow(inSaveCallback);
        ASSERT_TRUE(Save());

        const QString slow = FileItem("slow")->text(0);
        EXPECT_EQ(m_prompts.Messages(), QStringList({ "Some emails could not be saved:\n" + slow
                                                      + ": some parts of the file could not be read; the emails in "
                                                        "them are missing" }));
        savetest::ExpectEmlFolder(dest.filePath("BASIC.DBX"), "basic");
        // The indexed messages, and the first lost one when it was ready before the second error.
        const int saved = EmlFilesIn(dest.filePath("SLOW.DBX"));
        EXPECT_GE(saved, 3);
        EXPECT_LE(saved, 4);
        EXPECT_EQ(LeftMessageFiles(), QStringList());
        EXPECT_FALSE(g_bBusy);
        EXPECT_TRUE(Tree().isEnabled());
    }
}

} // namespace
