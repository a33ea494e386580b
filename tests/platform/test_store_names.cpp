// Folder names on disk: modified UTF-7 with listescape-style escapes.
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

} // namespace
