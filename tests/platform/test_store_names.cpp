// Folder names on disk: modified UTF-7 with listescape-style escapes.
#include "platform/maildir/FolderNameFit.h"
#include "platform/maildir/MaildirNames.h"

#include <gtest/gtest.h>

namespace {

struct NameCase
{
    const char* utf8;
    const char* disk;
};

const NameCase kNames[] = {
    { "Inbox", "Inbox" },
    { "a.b", "a\\2eb" },
    { "a/b", "a\\2fb" },
    { "a\\b", "a\\5cb" },
    { "~x", "\\7ex" },
    { "x~", "x~" },
    { "..", "\\2e\\2e" },
    { "/home/u/Mail/Inbox.dbx", "\\2fhome\\2fu\\2fMail\\2fInbox\\2edbx" },
    { "Entwürfe", "Entw&APw-rfe" },
    { "日本語", "&ZeVnLIqe-" },
    { "€.~", "&IKw-\\2e~" },
    { "\xF0\x9F\x98\x80", "&2D3eAA-" }, // outside the BMP: a surrogate pair
    { "R&D", "R&-D" },
    { "a b\tc", "a b&AAk-c" },
    { "\\2e", "\\5c2e" }, // looks like an escape, stays literal
};

class FolderNameTable : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(FolderNameTable, EncodesAsDovecotAndRoundTrips)
{
    const QString name = QString::fromUtf8(GetParam().utf8);
    const QByteArray disk = EncodeFolderComponent(name);
    EXPECT_EQ(disk, QByteArray(GetParam().disk));
    EXPECT_EQ(DecodeFolderComponent(disk), name);
    // Nothing in a component can reach outside its directory entry.
    EXPECT_FALSE(disk.contains('.'));
    EXPECT_FALSE(disk.contains('/'));
    for (const char c : disk)
        EXPECT_TRUE(uchar(c) >= 0x20 && uchar(c) < 0x7f) << int(uchar(c));
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNameTable, ::testing::ValuesIn(kNames));

TEST(FolderNames, ForeignSpellingsDecode)
{
    // Upper-case hex escapes and raw UTF-8 (other programs' spellings).
    EXPECT_EQ(DecodeFolderComponent("a\\2Eb"), QStringLiteral("a.b"));
    EXPECT_EQ(DecodeFolderComponent("caf\xC3\xA9"), QString::fromUtf8("café"));
    // A backslash without two hex digits is kept.
    EXPECT_EQ(DecodeFolderComponent("x\\zz\\"), QStringLiteral("x\\zz\\"));
}

TEST(ModifiedUtf7, RejectsMalformedInput)
{
    for (const char* bad : { "&", "&ZeV", "&Zf-", "&!-", "a\x01", "\xC3\xA9", "&-&" })
        EXPECT_FALSE(DecodeModifiedUtf7(bad).has_value()) << bad;
    EXPECT_EQ(DecodeModifiedUtf7("&-"), QStringLiteral("&"));
}

struct FitCase
{
    const char* label;
    const char* utf8;
    qsizetype room;
    const char* expected; // UTF-8; "" when nothing fits
};

TEST(FolderNameFit, KeepsTheLongestEndThatFitsAndNeverCutsACharacter)
{
    // "\2faa\2fbb\2fInbox\2edbx" is 24 bytes; the mark is "&ICY-", or "&ICY" joining a base64 run.
    const FitCase cases[] = {
        { "fits whole", "/aa/bb/Inbox.dbx", 24, "/aa/bb/Inbox.dbx" },
        { "whole folders dropped from the start", "/aa/bb/Inbox.dbx", 23, "\u2026/Inbox.dbx" },
        { "then from the file name's start", "/aa/bb/Inbox.dbx", 16, "\u2026Inbox.dbx" },
        { "the mark joins a base64 run", "/x/\u0416\u0416\u0416\u0416.dbx", 19, "\u2026\u0416\u0416\u0416.dbx" },
        { "never half a surrogate pair", "ab\U0001F600\U0001F600.dbx", 20, "\u2026\U0001F600.dbx" },
        { "never a combining mark alone", "abcde\u0301.dbx", 15, "\u2026.dbx" },
        { "inside a combining sequence when not one character fits", "/x/a\u0301\u0301\u0301\u0301\u0301\u0301\u0301", 20,
          "\u2026\u0301\u0301\u0301\u0301\u0301" },
        { "an escape stays whole", "abcdefgh\\d", 8, "\u2026d" },
        { "the mark and one character", "abcdefg", 6, "\u2026g" },
        { "not even that", "abcdefg", 5, "" },
        // "\u2026/bbb…/Inbox.dbx" would take 50 bytes, but a child's '.' and name keep 32 of them.
        { "room for a child where it can be had", "/aaaa/bbbbbbbbbbbbbbbbbbbbbbbbbbbb/Inbox.dbx", 51, "\u2026/Inbox.dbx" },
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString fitted = FitFolderName(QString::fromUtf8(c.utf8), c.room);
        EXPECT_EQ(fitted, QString::fromUtf8(c.expected));
        EXPECT_LE(EncodeFolderComponent(fitted).size(), c.room);
        EXPECT_EQ(DecodeFolderComponent(EncodeFolderComponent(fitted)), fitted);
    }
}

TEST(FolderNameFit, NumbersBeforeTheLastPartsExtension)
{
    EXPECT_EQ(NumberedFolderName("/home/u/Inbox.dbx", 1), "/home/u/Inbox(1).dbx");
    EXPECT_EQ(NumberedFolderName("C:\\Mail.old\\Inbox", 2), "C:\\Mail.old\\Inbox(2)");
    EXPECT_EQ(NumberedFolderName("/home/u/.dbx", 3), "/home/u/.dbx(3)");
    EXPECT_EQ(NumberedFolderName("a.tar.gz", 10), "a.tar(10).gz");
}

} // namespace
