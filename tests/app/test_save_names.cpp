// Names of what a save writes, the copy of one message file, and the closing message.
#include "app/SaveFolders.h"
#include "app/SaveReport.h"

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
