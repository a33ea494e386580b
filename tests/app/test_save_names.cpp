// Names of what a save writes, the copy of one message file, and the closing message.
#include "app/SaveFolders.h"
#include "app/SaveReport.h"

#include "KilledCopy.h"
#include "support/QStringPrinter.h"
#include "support/StoreTestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct FolderCase
{
    const char* label;
    QStringList taken;   // folders made under the destination first ("F:" prefix: a plain file)
    QString destination; // relative to the temporary folder
    QString fileName;
    QString expected;    // relative to the temporary folder
};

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
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QDir(tmp.path()).mkpath("out"));
        for (const QString& taken : c.taken) {
            if (taken.startsWith("F:"))
                ASSERT_TRUE(storetest::WriteFile(tmp.filePath(taken.mid(2)), "x"));
            else
                ASSERT_TRUE(QDir(tmp.path()).mkpath(taken));
        }
        EXPECT_EQ(MakeUniqueDbxFolder(tmp.filePath(c.destination), c.fileName), tmp.filePath(c.expected));
    }
}

TEST(SaveNames, DanglingLinkCountsAsTaken)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QFile::link(tmp.filePath("nowhere"), tmp.filePath("INBOX.DBX")));
    EXPECT_EQ(MakeUniqueDbxFolder(tmp.path(), "Inbox.dbx"), tmp.filePath("INBOX(1).DBX"));
}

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
    EXPECT_EQ(EmlFileName(0, false), "0.eml");
    EXPECT_EQ(EmlFileName(12, true), "Deleted 12.eml");
}

TEST(SaveNames, CopyReplacesAndLeavesNothingWhenItFails)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray bytes = storetest::PatternBytes(70000);
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("dd.eml"), bytes));
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("0.eml"), "an older, longer file of that name ........"));
    EXPECT_TRUE(CopyMessageFile(tmp.filePath("dd.eml"), tmp.filePath("0.eml")));
    EXPECT_EQ(storetest::ReadFile(tmp.filePath("0.eml")), bytes);

    EXPECT_FALSE(CopyMessageFile(tmp.filePath("dd.eml"), tmp.filePath("gone/1.eml")));
    EXPECT_FALSE(CopyMessageFile(tmp.filePath("missing.eml"), tmp.filePath("2.eml")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("2.eml")));
}

// Ends each copy at the point between its write and its rename, the way `result` says.
class BeforeRename
{
public:
    explicit BeforeRename(bool result)
    {
        SetBeforeRenameHook([this, result](const QString& partial) {
            partials << partial;
            return result;
        });
    }
    ~BeforeRename() { SetBeforeRenameHook({}); }
    BeforeRename(const BeforeRename&) = delete;
    BeforeRename& operator=(const BeforeRename&) = delete;

    QStringList partials;
};

// Every name in a folder, hidden ones included.
QStringList EntriesOf(const QString& dir)
{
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
        const qint64 child = CopyKilledBeforeRename(tmp.filePath("dd.eml"), out + "/Deleted 2.eml");
        ASSERT_GT(child, 0);
        const QString partial = PartialCopyName("Deleted 2.eml", child);
        EXPECT_EQ(EntriesOf(out), (QStringList{"." + QString("Deleted 2.eml") + ".part" + QString::number(child), "1.eml"}));
        EXPECT_TRUE(partial.startsWith('.')) << "hidden, and no final name begins with a dot";
        QFile::remove(out + "/" + partial);
    }
    {
        SCOPED_TRACE("completed");
        BeforeRename go(true);
        EXPECT_TRUE(CopyMessageFile(tmp.filePath("dd.eml"), out + "/1.eml"));
        EXPECT_EQ(go.partials.size(), 1);
        EXPECT_EQ(EntriesOf(out), QStringList{"1.eml"});
        EXPECT_EQ(storetest::ReadFile(out + "/1.eml"), bytes);
    }
    {
        SCOPED_TRACE("the final name is a folder");
        ASSERT_TRUE(QDir(out).mkdir("3.eml"));
        EXPECT_FALSE(CopyMessageFile(tmp.filePath("dd.eml"), out + "/3.eml"));
        EXPECT_EQ(EntriesOf(out), (QStringList{"1.eml", "3.eml"}));
    }
}

TEST(SaveNames, PartialCopiesOfKilledRunsAreRemovedAndThoseOfLiveRunsKept)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(storetest::WriteFile(tmp.filePath("dd.eml"), storetest::PatternBytes(5000)));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("a"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("b\nwith a line break"));
    const QString a = tmp.filePath("a");
    const QString b = tmp.filePath("b\nwith a line break");

    // Two killed runs, one of them in two folders; this run, still alive, copies into one of them.
    const qint64 first = CopyKilledBeforeRename(tmp.filePath("dd.eml"), a + "/0.eml");
    ASSERT_GT(first, 0);
    const qint64 second = CopyKilledBeforeRename(tmp.filePath("dd.eml"), b + "/7.eml");
    ASSERT_GT(second, 0);
    ASSERT_TRUE(CopyMessageFile(tmp.filePath("dd.eml"), a + "/1.eml"));
    const QString ownPartial = PartialCopyName("2.eml", ::getpid());
    ASSERT_TRUE(storetest::WriteFile(a + "/" + ownPartial, "being copied"));
    // The user's own files that merely look alike.
    const QString lookAlike = "notes.part" + QString::number(first);
    ASSERT_TRUE(storetest::WriteFile(a + "/" + lookAlike, "keep"));

    EXPECT_EQ(RemoveEndedRunsPartialCopies(), 2);
    EXPECT_EQ(EntriesOf(a), (QStringList{ownPartial, "1.eml", lookAlike}));
    EXPECT_TRUE(EntriesOf(b).isEmpty());
    // Done once: the notes of the killed runs are gone, this run's stays until it ends.
    EXPECT_EQ(RemoveEndedRunsPartialCopies(), 0);
    ForgetPartialCopyFolders();
    QFile::remove(a + "/" + ownPartial);
    EXPECT_EQ(RemoveEndedRunsPartialCopies(), 0);
}

TEST(SaveReport, ClosingTextNamesEveryFileThatLostMessages)
{
    CSaveReport clean;
    clean.StartFile("/m/a.dbx");
    clean.MessageSaved();
    EXPECT_EQ(clean.FinalText(false), "Saving process is complete");
    EXPECT_EQ(clean.FinalText(true), "Saving aborted by user");
    EXPECT_EQ(CSaveReport().FinalText(false), "Saving process is complete");

    CSaveReport report;
    report.StartFile("/m/a.dbx");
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
    report.FolderNotCreated("/out/B.DBX");
    report.StartFile("/m/bad.dbx");
    report.MessageSaved();
    report.MessageFailed();
    report.MessageSavedIncomplete();
    report.FilePartlyUnreadable();
    report.StartFile("/m/cut.dbx");
    report.MessageSavedIncomplete();
    EXPECT_EQ(report.FailedMessages(), 3);
    EXPECT_EQ(report.FilesWithFailures(), 6);
    const QString body = "Some emails could not be saved:\n"
                         "/m/a.dbx: 2 of 7 emails could not be saved\n"
                         "/m/locked.dbx: the file could not be opened; no email of it was saved\n"
                         "/m/gone.dbx: the file was not found; no email of it was saved\n"
                         "/m/b.dbx: the folder \"/out/B.DBX\" could not be created; no email of it was saved\n"
                         "/m/bad.dbx: some parts of the file could not be read; the emails in them are missing; "
                         "1 of 3 emails could not be saved; 1 of 3 emails were saved incomplete\n"
                         "/m/cut.dbx: 1 of 1 emails were saved incomplete";
    EXPECT_EQ(report.FinalText(false), body);
    EXPECT_EQ(report.FinalText(true), "Saving aborted by user\n\n" + body);
}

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
