// Names of what a save writes, the copy of one message file, and the closing message.
#include "app/SaveFolders.h"
#include "app/SaveReport.h"

#include "KilledCopy.h"
#include "support/QStringPrinter.h"
#include "support/StoreTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One scenario for MakeUniqueDbxFolder: what is made under the temporary folder first, the
// destination and file name passed in, and the path the call must return.
struct FolderCase
{
    const char* label;
    QStringList taken;   // folders made under the destination first ("F:" prefix: a plain file)
    QString destination; // relative to the temporary folder
    QString fileName;
    QString expected;    // relative to the temporary folder
};

// The expected name is the file name with its ASCII letters upper-cased and ".DBX" added when it
// has none. When that name is taken, "(n)" goes before every ".DBX" in it, while the destination
// path itself is never renamed. For "two taken", INBOX.DBX and INBOX(1).DBX already exist, so the
// call must give INBOX(2).DBX.
TEST(SaveNames, UniqueDbxFolderNumbersOnlyTheNewFoldersName)
{
    const std::vector<FolderCase> cases {
        { "free name", {}, "out", "Inbox.dbx", "out/INBOX.DBX" },
        { "separator already there", {}, "out/", "Inbox.dbx", "out/INBOX.DBX" },
        { "two taken", { "out/INBOX.DBX", "out/INBOX(1).DBX" }, "out", "Inbox.dbx", "out/INBOX(2).DBX" },
        { "a plain file takes the name", { "F:out/INBOX.DBX" }, "out", "inbox.DBX", "out/INBOX(1).DBX" },
        { "destination holds .DBX itself", { "out/INBOX.DBX/INBOX.DBX" }, "out/INBOX.DBX", "Inbox.dbx",
          "out/INBOX.DBX/INBOX(1).DBX" },
        { "no .dbx in the name", {}, "out", "mailbox", "out/MAILBOX.DBX" },
        { "name begins with .dbx", {}, "out", ".dbx", "out/.DBX.DBX" },
        { "every .DBX is numbered", { "out/A.DBX.DBX" }, "out", "a.dbx.dbx", "out/A(1).DBX(1).DBX" },
        { "only ASCII letters upper-cased", {}, "out", QString::fromUtf8("\xC3\xBC" "ber.dbx"),
          QString::fromUtf8("out/\xC3\xBC" "BER.DBX") },
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh temporary folder for each case, so names taken in one case never reach the next.
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        // Every case works under "out", so it is made even in cases that take nothing.
        ASSERT_TRUE(QDir(tmp.path()).mkpath("out"));
        for (const QString& taken : c.taken) {
            // The "F:" prefix asks for a plain file rather than a folder; mid(2) drops it, so
            // "F:out/INBOX.DBX" writes the file out/INBOX.DBX.
            if (taken.startsWith("F:"))
                ASSERT_TRUE(storetest::WriteFile(tmp.filePath(taken.mid(2)), "x"));
            else
                ASSERT_TRUE(QDir(tmp.path()).mkpath(taken));
        }
        // Both sides go through tmp.filePath, so whole paths are compared; the "out/" case checks
        // that a separator already at the end of the destination is not doubled.
        EXPECT_EQ(MakeUniqueDbxFolder(tmp.filePath(c.destination), c.fileName), tmp.filePath(c.expected));
    }
}

TEST(SaveNames, DanglingLinkCountsAsTaken)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The link points at "nowhere", which is never made, so it dangles. QFileInfo::exists follows
    // links and would call the name free, yet the call must step past it to INBOX(1).DBX.
    ASSERT_TRUE(QFile::link(tmp.filePath("nowhere"), tmp.filePath("INBOX.DBX")));
    EXPECT_EQ(MakeUniqueDbxFolder(tmp.path(), "Inbox.dbx"), tmp.filePath("INBOX(1).DBX"));
}

// SaveFileNameOf keeps the text after its last '/'. EmlFileName builds a message file name from a
// number, with "Deleted " before it when the second argument is true.
TEST(SaveNames, FileNameOfItemText)
{
    const std::vector<std::pair<QString, QString>> cases {
        { "/home/u/Mail/Inbox.dbx", "Inbox.dbx" },
        { "Inbox.dbx", "Inbox.dbx" },
        { "/Inbox.dbx", "Inbox.dbx" }, // separator at the start: whole text, separator removed
        { "Mail/Inbox.dbx", "Inbox.dbx" },
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(SaveFileNameOf(text), expected);
    }
    // Zero is a valid number and gets no padding.
    EXPECT_EQ(EmlFileName(0, false), "0.eml");
    EXPECT_EQ(EmlFileName(12, true), "Deleted 12.eml");
}

TEST(SaveNames, CopyReplacesAndLeavesNothingWhenItFails)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // 70000 pattern bytes, so a copy that stopped early or kept part of the older file would not
    // match byte for byte.
    const QByteArray bytes = storetest::PatternBytes(70000);
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("dd.eml"), bytes));
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("0.eml"), "an older, longer file of that name ........"));
    // An existing file already holds the target name, and the copy must replace it whole.
    EXPECT_TRUE(CopyMessageFile(tmp.filePath("dd.eml"), tmp.filePath("0.eml")));
    EXPECT_EQ(storetest::ReadFile(tmp.filePath("0.eml")), bytes);

    // The parent folder "gone" was never made, so the copy fails.
    EXPECT_FALSE(CopyMessageFile(tmp.filePath("dd.eml"), tmp.filePath("gone/1.eml")));
    // A missing source fails too, and the target name stays free afterwards.
    EXPECT_FALSE(CopyMessageFile(tmp.filePath("missing.eml"), tmp.filePath("2.eml")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("2.eml")));
}

// Ends each copy at the point between its write and its rename, the way `result` says.
class BeforeRename
{
public:
    // Installs a hook that is called with the partial copy's path once it is written. The hook
    // records the path and returns `result`; the tests show that false makes the copy fail and
    // leaves no partial. The lambda captures this, so the object must outlive every copy made
    // while it is installed.
    explicit BeforeRename(bool result)
    {
        SetBeforeRenameHook([this, result](const QString& partial) {
            partials << partial;
            return result;
        });
    }
    // Clearing the hook on destruction keeps later copies in the same test run from calling into a
    // destroyed object.
    ~BeforeRename() { SetBeforeRenameHook({}); }
    // Copying is deleted because the installed lambda holds this object's address, so a copy would
    // never be the one recorded into.
    BeforeRename(const BeforeRename&) = delete;
    BeforeRename& operator=(const BeforeRename&) = delete;

    // Partial paths seen by the hook, in call order.
    QStringList partials;
};

// Every name in a folder, hidden ones included.
QStringList EntriesOf(const QString& dir)
{
    // Hidden is needed to list the dot-prefixed partial copies, and NoDotAndDotDot drops "." and
    // "..". Sorting by name keeps the comparisons with fixed lists stable.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(SaveNames, ACopyStoppedBeforeItsRenameLeavesNothingUnderAFinalName)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray bytes = storetest::PatternBytes(70000);
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("dd.eml"), bytes));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("out"));
    const QString out = tmp.filePath("out");
    const QByteArray older = "an older file of that name";
    ASSERT_TRUE(storetest::WriteFile(out + "/1.eml", older));

    {
        // With the hook returning false, both copies fail: 0.eml never appears, the older 1.eml
        // keeps its bytes, and no partial copy remains.
        SCOPED_TRACE("stopped between write and rename");
        BeforeRename stop(false);
        EXPECT_FALSE(CopyMessageFile(tmp.filePath("dd.eml"), out + "/0.eml"));
        EXPECT_FALSE(CopyMessageFile(tmp.filePath("dd.eml"), out + "/1.eml"));
        // The copy was whole under a name that is not a message's, and is gone with the failure.
        EXPECT_EQ(stop.partials, (QStringList{out + "/" + PartialCopyName("0.eml", ::getpid()),
                                              out + "/" + PartialCopyName("1.eml", ::getpid())}));
        EXPECT_EQ(EntriesOf(out), QStringList{"1.eml"});
        EXPECT_EQ(storetest::ReadFile(out + "/1.eml"), older);
    }
    {
        SCOPED_TRACE("killed between write and rename");
        // CopyKilledBeforeRename gives the id of a child process killed after its write and before
        // its rename; the test needs that id above zero, and the child's partial copy stays
        // behind.
        const qint64 child = CopyKilledBeforeRename(tmp.filePath("dd.eml"), out + "/Deleted 2.eml");
        ASSERT_GT(child, 0);
        const QString partial = PartialCopyName("Deleted 2.eml", child);
        // The partial name is a dot, the final name, ".part" and the process id, so a child with
        // id 4242 leaves ".Deleted 2.eml.part4242".
        EXPECT_EQ(EntriesOf(out), (QStringList{"." + QString("Deleted 2.eml") + ".part" + QString::number(child), "1.eml"}));
        // EmlFileName names start with a digit or "Deleted", so the leading dot keeps partials
        // apart from every final name.
        EXPECT_TRUE(partial.startsWith('.')) << "hidden, and no final name begins with a dot";
        // Removed so the next sections see only the message files.
        QFile::remove(out + "/" + partial);
    }
    {
        SCOPED_TRACE("completed");
        // With the hook returning true the copy goes through: exactly one partial was made and
        // renamed over 1.eml, which now holds the source's bytes.
        BeforeRename go(true);
        EXPECT_TRUE(CopyMessageFile(tmp.filePath("dd.eml"), out + "/1.eml"));
        EXPECT_EQ(go.partials.size(), 1);
        EXPECT_EQ(EntriesOf(out), QStringList{"1.eml"});
        EXPECT_EQ(storetest::ReadFile(out + "/1.eml"), bytes);
    }
    {
        SCOPED_TRACE("the final name is a folder");
        // A folder already holds the final name, so the copy fails and leaves only the two earlier
        // entries, with no partial beside them.
        ASSERT_TRUE(QDir(out).mkdir("3.eml"));
        EXPECT_FALSE(CopyMessageFile(tmp.filePath("dd.eml"), out + "/3.eml"));
        EXPECT_EQ(EntriesOf(out), (QStringList{"1.eml", "3.eml"}));
    }
}

// RemoveEndedRunsPartialCopies returns how many files it removed. The cases show it removes only
// regular files named as a dot, a message file name, ".part" and an id, where that id belongs to
// an ended run that noted that very folder. It also never removes anything through a link that
// replaced a noted folder or a noted folder's parent.
TEST(SaveNames, OnlyPartialCopiesOfKilledRunsAreRemoved)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir root(tmp.path());
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("dd.eml"), storetest::PatternBytes(5000)));
    // A folder name with a line break must still be found from a run's notes.
    for (const char* folder : {"a", "b\nwith a line break", "c", "d/sub", "elsewhere", "elsewhere2/sub"})
        ASSERT_TRUE(root.mkpath(folder));

    // Killed runs, one in each folder; this run, still alive, copies into one of them.
    const auto killedIn = [&](const QString& target) { return CopyKilledBeforeRename(tmp.filePath("dd.eml"), tmp.filePath(target)); };
    // Each killed child copies into one folder, which becomes a folder that run noted.
    const qint64 first = killedIn("a/0.eml");
    const qint64 second = killedIn("b\nwith a line break/7.eml");
    const qint64 third = killedIn("c/3.eml");
    const qint64 fourth = killedIn("d/sub/4.eml");
    for (const qint64 pid : {first, second, third, fourth})
        ASSERT_GT(pid, 0);
    // This live run copies into a as well, and its completed 1.eml must survive the cleanup.
    ASSERT_TRUE(CopyMessageFile(tmp.filePath("dd.eml"), tmp.filePath("a/1.eml")));
    // Since then a noted folder, and a noted folder's parent, became links to other folders.
    ASSERT_TRUE(root.rename("c", "c-moved") && QFile::link(tmp.filePath("elsewhere"), tmp.filePath("c")));
    // The same for a parent: d becomes a link to elsewhere2, so the noted d/sub now resolves to
    // elsewhere2/sub.
    ASSERT_TRUE(root.rename("d", "d-moved") && QFile::link(tmp.filePath("elsewhere2"), tmp.filePath("d")));

    // Made is a partial a killed child left, only checked here; File is a plain file written here;
    // Folder and Link make a folder or a link under that name.
    enum Kind { Made, File, Folder, Link };
    struct Case
    {
        const char* label;
        QString path; // relative to the temporary folder
        Kind kind;
        bool removed;
    };
    // The suffix every partial name ends with, for a given process id.
    const auto part = [](qint64 pid) { return ".part" + QString::number(pid); };
    const Case cases[] = {
        {"killed copy", "a/.0.eml" + part(first), Made, true},
        {"killed copy of a lost message", "a/.Deleted 5.eml" + part(first), File, true},
        {"killed copy in a folder with a line break", "b\nwith a line break/.7.eml" + part(second), Made, true},
        {"copy of this live run", "a/.2.eml" + part(::getpid()), File, false},
        {"another run's copy in a folder it did not note", "a/.6.eml" + part(second), File, false},
        {"another program's hidden partial file", "a/.x" + part(first), File, false},
        {"the user's hidden notes", "a/.notes.txt" + part(first), File, false},
        {"the user's look-alike", "a/notes" + part(first), File, false},
        {"a number no save gives", "a/.07.eml" + part(first), File, false},
        {"a folder of a copy's name", "a/.8.eml" + part(first), Folder, false},
        {"a link of a copy's name", "a/.9.eml" + part(first), Link, false},
        {"behind a noted folder that became a link", "elsewhere/.3.eml" + part(third), File, false},
        {"another file behind that link", "elsewhere/.thesis.odt" + part(third), File, false},
        {"behind a noted folder's parent that became a link", "elsewhere2/sub/.4.eml" + part(fourth), File, false},
    };
    // Target of the Link cases; the cleanup must leave it in place, as checked afterwards.
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("linked"), "the link's target"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = tmp.filePath(c.path);
        switch (c.kind) {
        case Made:
            // Confirms the killed child really left a regular file under the expected partial name
            // before the cleanup runs.
            ASSERT_TRUE(QFileInfo(path).isFile());
            break;
        case File:
            ASSERT_TRUE(storetest::WriteFile(path, "keep"));
            break;
        case Folder:
            ASSERT_TRUE(root.mkpath(c.path));
            break;
        case Link:
            ASSERT_TRUE(QFile::link(tmp.filePath("linked"), path));
            break;
        }
    }

    // The three removed are a/.0.eml and a/.Deleted 5.eml with the first child's id, and the
    // second child's .7.eml. The Deleted file was written by the test itself, so the name and the
    // id decide, not which process made the file.
    EXPECT_EQ(RemoveEndedRunsPartialCopies(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QFileInfo left(tmp.filePath(c.path));
        // QFileInfo::exists is false for a link whose target is gone, so isSymLink makes a kept
        // link count as present too.
        EXPECT_EQ(left.exists() || left.isSymLink(), !c.removed);
    }
    EXPECT_TRUE(QFile::exists(tmp.filePath("linked")));
    EXPECT_TRUE(QFile::exists(tmp.filePath("a/1.eml")));
    // Done once: the notes of the killed runs are gone, this run's stays until it ends.
    EXPECT_EQ(RemoveEndedRunsPartialCopies(), 0);
    // Even after ForgetPartialCopyFolders the cleanup removes nothing more.
    ForgetPartialCopyFolders();
    EXPECT_EQ(RemoveEndedRunsPartialCopies(), 0);
}

// FinalText gives a fixed line when no file had trouble; otherwise a header and one line per
// troubled file, in the order the files were started.
TEST(SaveReport, ClosingTextNamesEveryFileThatLostMessages)
{
    CSaveReport clean;
    clean.StartFile("/m/a.dbx");
    clean.MessageSaved();
    // A file whose every message was saved adds nothing, and an empty report reads the same.
    EXPECT_EQ(clean.FinalText(false), "Saving process is complete");
    EXPECT_EQ(clean.FinalText(true), "Saving aborted by user");
    EXPECT_EQ(CSaveReport().FinalText(false), "Saving process is complete");

    CSaveReport report;
    report.StartFile("/m/a.dbx");
    // Five saved and then two failed make "2 of 7" for a.dbx.
    for (int i = 0; i < 5; ++i)
        report.MessageSaved();
    report.MessageFailed();
    report.MessageFailed();
    report.StartFile("/m/ok.dbx");
    report.MessageSaved();
    report.StartFile("/m/locked.dbx");
    report.FileNotOpened();
    report.StartFile("/m/gone.dbx");
    report.FileNotFound();
    report.StartFile("/m/b.dbx");
    // FolderNotCreated without a reason, and with one for c.dbx, which goes after a colon.
    report.FolderNotCreated("/out/B.DBX");
    report.StartFile("/m/c.dbx");
    report.FolderNotCreated("/out/C.DBX", "Permission denied");
    report.StartFile("/m/d.dbx");
    report.FolderExists("/out/D.DBX");
    report.StartFile("/m/stick.dbx");
    // stick.dbx has two failures and one save, so "2 of 3". Only the first reason given is shown;
    // the later one is not.
    report.MessageFailed();
    report.FailureReason("Operation not permitted");
    report.MessageSaved();
    report.MessageFailed();
    report.FailureReason("No space left on device");
    // bad.dbx: one saved, one failed and one incomplete make 3. The unreadable note leads its
    // line.
    report.StartFile("/m/bad.dbx");
    report.MessageSaved();
    report.MessageFailed();
    report.MessageSavedIncomplete();
    report.FilePartlyUnreadable();
    report.StartFile("/m/cut.dbx");
    report.MessageSavedIncomplete();
    // A changed file gets a line even with every message saved whole.
    report.StartFile("/m/appended.dbx");
    report.MessageSaved();
    report.FileChanged();
    report.StartFile("/m/rewritten.dbx");
    report.MessageSaved();
    report.MessageSavedIncomplete();
    report.FileChanged();
    // 2 failed in a.dbx, 2 in stick.dbx and 1 in bad.dbx; incomplete messages are not counted
    // here.
    EXPECT_EQ(report.FailedMessages(), 5);
    // Every started file except ok.dbx counts, so incomplete, changed and unopened files count as
    // failures too.
    EXPECT_EQ(report.FilesWithFailures(), 11);
    const QString body = "Some emails could not be saved:\n"
                         "/m/a.dbx: 2 of 7 emails could not be saved\n"
                         "/m/locked.dbx: the file could not be opened; no email of it was saved\n"
                         "/m/gone.dbx: the file was not found; no email of it was saved\n"
                         "/m/b.dbx: the folder \"/out/B.DBX\" could not be created; no email of it was saved\n"
                         "/m/c.dbx: the folder \"/out/C.DBX\" could not be created: Permission denied; no email of "
                         "it was saved\n"
                         "/m/d.dbx: the folder \"/out/D.DBX\" already exists; no email of it was saved\n"
                         "/m/stick.dbx: 2 of 3 emails could not be saved: Operation not permitted\n"
                         "/m/bad.dbx: some parts of the file could not be read; the emails in them are missing; "
                         "1 of 3 emails could not be saved; 1 of 3 emails were saved incomplete\n"
                         "/m/cut.dbx: 1 of 1 emails were saved incomplete\n"
                         "/m/appended.dbx: the file was changed by another program while it was read; once "
                         "nothing writes to it, list it again and save it again\n"
                         "/m/rewritten.dbx: the file was changed by another program while it was read; 1 of 2 "
                         "emails were saved incomplete; once nothing writes to it, list it again and save it again";
    EXPECT_EQ(report.FinalText(false), body);
    // Stopping only puts the abort line and an empty line ahead of the same body.
    EXPECT_EQ(report.FinalText(true), "Saving aborted by user\n\n" + body);
}

// A file that another program changed since it was listed, or while it was saved, is counted
// against the rows its listing showed, is never called complete, and is told what saving it
// again takes where the save wrote to: a store folder of its name is taken now.
TEST(SaveReport, AChangedFileIsCountedAgainstItsListingWithAdviceForItsTarget)
{
    using Target = CSaveReport::Target;
    const QString complete = "Saving process is complete, but some files were changed by another program:\n";
    const QString lost = "Some emails could not be saved:\n";
    const QString againEml = "once nothing writes to it, list it again and save it again";
    const QString againStore = "once nothing writes to it, list it again and save it again: as .eml files, or into the "
                               "mail store under a folder that has no folder of its name yet";
    const QString whileRead = "/m/a.dbx: the file was changed by another program while it was read; ";
    const QString sinceListed = "/m/a.dbx: the file was changed by another program since it was listed; ";
    const QString maybeSinceListed = "/m/a.dbx: the file may have been changed by another program since it was listed; ";
    const QString listAgain = "list it again to see what it holds now";
    struct Case
    {
        const char* label;
        Target target;
        bool aborted;
        int listed; // -1: not listed
        int saved, incomplete, failed;
        bool changedSinceListed, changedWhileRead, unreadable;
        QString text;
    };
    // "cut while saved": 13 of 40 listed were saved, 1 of them incomplete, so the line reads "13
    // of the 40 listed emails were saved, 1 of them incomplete", followed by the store advice.
    // With fewer saved than listed and no change seen, the text says the file "may have been
    // changed". A stop by the user drops that line. More saved than listed with no change seen
    // reports nothing.
    const Case cases[] = {
        {"appended while saved, every email saved whole", Target::EmlFiles, false, 40, 40, 0, 0, false, true, false,
         complete + whileRead + "all 40 listed emails were saved; " + againEml},
        {"the same into the store", Target::Store, false, 40, 40, 0, 0, false, true, false,
         complete + whileRead + "all 40 listed emails were saved; " + againStore},
        {"the same, stopped", Target::EmlFiles, true, 40, 40, 0, 0, false, true, false,
         "Saving aborted by user\n\nSome files were changed by another program:\n" + whileRead
             + "all 40 listed emails were saved; " + againEml},
        {"the same, not listed", Target::EmlFiles, false, -1, 40, 0, 0, false, true, false, complete + whileRead + againEml},
        {"cut while saved: the emails not reached are not saved", Target::Store, false, 40, 13, 1, 0, false, true, false,
         lost + whileRead + "13 of the 40 listed emails were saved, 1 of them incomplete; " + againStore},
        {"the same, not listed", Target::Store, false, -1, 13, 1, 0, false, true, false,
         lost + whileRead + "1 of 13 emails were saved incomplete; " + againStore},
        {"cut since listed", Target::Store, false, 775, 244, 0, 0, true, false, false,
         lost + sinceListed + "244 of the 775 listed emails were saved; " + listAgain},
        {"touched since listed", Target::EmlFiles, false, 12, 12, 0, 0, true, false, false,
         complete + sinceListed + "all 12 listed emails were saved; " + listAgain},
        {"grown since listed and while saved, one copy failed", Target::EmlFiles, false, 40, 45, 1, 1, true, true, false,
         lost
             + "/m/a.dbx: the file was changed by another program since it was listed, and while it was read; 45 "
               "emails were saved, 1 of them incomplete; 40 were listed; 1 of 46 emails could not be saved; "
             + againEml},
        {"fewer emails than listed with no change seen", Target::Store, false, 40, 14, 0, 0, false, false, false,
         lost + maybeSinceListed + "14 of the 40 listed emails were saved; " + againStore},
        {"the same, some of them failed", Target::EmlFiles, false, 40, 10, 0, 5, false, false, false,
         lost + maybeSinceListed + "10 of the 40 listed emails were saved; 5 of them could not be written; " + againEml},
        {"the same, stopped by the user", Target::EmlFiles, true, 40, 14, 0, 0, false, false, false, "Saving aborted by user"},
        {"more emails than listed with no change seen", Target::EmlFiles, false, 40, 41, 0, 0, false, false, false,
         "Saving process is complete"},
        {"parts unreadable, the emails after them not reached", Target::EmlFiles, false, 40, 30, 0, 0, false, false, true,
         lost + "/m/a.dbx: some parts of the file could not be read; the emails in them are missing; 10 of 40 emails "
                "could not be saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CSaveReport report(c.target);
        report.StartFile("/m/a.dbx");
        // The first `incomplete` of the saved messages are the incomplete ones.
        for (int i = 0; i < c.saved; ++i) {
            if (i < c.incomplete)
                report.MessageSavedIncomplete();
            else
                report.MessageSaved();
        }
        for (int i = 0; i < c.failed; ++i)
            report.MessageFailed();
        if (c.changedWhileRead)
            report.FileChanged();
        if (c.unreadable)
            report.FilePartlyUnreadable();
        // The listing count comes after the messages, so the report does not need it before them.
        if (c.listed >= 0)
            report.FileListed(c.listed);
        if (c.changedSinceListed)
            report.FileChangedSinceListed();
        // FileStopped marks this file as the one the stop came in.
        if (c.aborted)
            report.FileStopped();
        // A second file, listed and saved whole, must add nothing to any case's text.
        report.StartFile("/m/unchanged.dbx");
        report.FileListed(3);
        for (int i = 0; i < 3; ++i)
            report.MessageSaved();
        EXPECT_EQ(report.FinalText(c.aborted), c.text);
    }
}

// With kMaxListedFiles + 3 unopened files, the text holds the header, kMaxListedFiles file lines
// and one line counting the remaining 3. That makes kMaxListedFiles + 1 line breaks.
TEST(SaveReport, LongListsAreCut)
{
    CSaveReport report;
    for (int i = 0; i < CSaveReport::kMaxListedFiles + 3; ++i) {
        report.StartFile(QStringLiteral("/m/%1.dbx").arg(i));
        report.FileNotOpened();
    }
    const QString text = report.FinalText(false);
    EXPECT_EQ(text.count('\n'), CSaveReport::kMaxListedFiles + 1);
    EXPECT_TRUE(text.endsWith("\n... and 3 more files")) << text.toStdString();
}

} // namespace
