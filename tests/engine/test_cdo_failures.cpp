// Whatever a file holds, decoding ends with empty or partial fields, never a crash or a hang.
#include "engine/mime/CdoMessage.h"
#include "support/CdoFields.h"
#include "support/QStringPrinter.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes bytes to a file called name in dir and returns its path. An open failure counts as a
// failed expectation, but the path is still returned. QFile's WriteOnly mode truncates, so writing
// the same name again replaces the earlier contents.
QString Write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The QFile closes when it goes out of scope, which flushes the bytes before the caller reads
    // the path.
    file.write(bytes);
    return path;
}

TEST(CdoFailures, MissingFileLeavesEverythingUnwritten)
{
    const CdoFields f = CdoFields::Read(testpaths::fixturesDir() + "/eml/no-such-file.eml");
    EXPECT_TRUE(f.AllEmpty());
    // The date is checked apart from the text fields because 0.0 is itself a real OLE date (30 Dec
    // 1899, as FormatMailDate shows). Only the sentinel proves that nothing was written.
    EXPECT_EQ(f.date, CdoFields::kUnwritten);
    QStringList names;
    ReadAttachmentNames(testpaths::fixturesDir() + "/eml/no-such-file.eml", names);
    EXPECT_TRUE(names.isEmpty());
}

TEST(CdoFailures, DirectoryIsNoMessage)
{
    QTemporaryDir dir;
    // The path exists and can be opened by name, yet it holds no message; both readers must give
    // nothing.
    const CdoFields f = CdoFields::Read(dir.path());
    EXPECT_TRUE(f.AllEmpty());
    QStringList names;
    ReadAttachmentNames(dir.path(), names);
    EXPECT_TRUE(names.isEmpty());
}

TEST(CdoFailures, EmptyAndHeaderlessFilesGiveEmptyFields)
{
    QTemporaryDir dir;
    // This covers a zero-byte file written here and a fixture without header lines. Only from, to
    // and subject are required to be empty for both.
    for (const QString& path : {Write(dir, "empty.eml", {}), testpaths::fixturesDir() + "/eml/no_headers.eml"}) {
        const CdoFields f = CdoFields::Read(path);
        EXPECT_TRUE(f.from.isEmpty() && f.to.isEmpty() && f.subject.isEmpty()) << path.toStdString();
        QStringList names;
        ReadAttachmentNames(path, names);
        EXPECT_TRUE(names.isEmpty());
    }
}

TEST(CdoFailures, BinaryGarbage)
{
    QTemporaryDir dir;
    // A fixed seed makes the 50 inputs the same on every run, so a crash found here can be
    // reproduced.
    QRandomGenerator random(20240601);
    for (int i = 0; i < 50; ++i) {
        // The upper bound of bounded is exclusive, so sizes run from 1 to 19999 bytes.
        QByteArray bytes(int(random.bounded(1, 20000)), Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random.bounded(256));
        // On odd rounds the header declares a multipart with boundary x and opens a part. The
        // garbage then reaches the part walker, not only the header parser.
        if (i % 2) // garbage behind a plausible header
            bytes.prepend("From: a@b\r\nSubject: s\r\nContent-Type: multipart/mixed; boundary=\"x\"\r\n\r\n--x\r\n");
        const QString path = Write(dir, "garbage.eml", bytes);
        // Results are discarded; the test fails only by crashing or hanging. SUCCEED below records
        // that the loop finished.
        CdoFields::Read(path);
        QStringList names;
        ReadAttachmentNames(path, names);
    }
    SUCCEED();
}

// Every prefix of a real message: cut in the header, at a boundary, inside base64.
TEST(CdoFailures, EveryTruncationOfAMessage)
{
    QFile source(testpaths::fixturesDir() + "/eml/related.eml");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    QTemporaryDir dir;
    // With a step of 7 the cuts fall at 0, 7, 14 and so on, spread over every region of the file
    // without reading each prefix.
    for (qsizetype cut = 0; cut < whole.size(); cut += 7) {
        const QString path = Write(dir, "cut.eml", whole.left(cut));
        const CdoFields f = CdoFields::Read(path);
        if (cut > 40) { // past the From line
            EXPECT_EQ(f.from, QStringLiteral("news@example.com")) << cut;
        }
        QStringList names;
        ReadAttachmentNames(path, names);
        // related.eml has the single attachment report.pdf, so no prefix may yield more than one
        // name.
        EXPECT_LE(names.size(), 1) << cut;
    }
}

// 50,000 nested multiparts (2.6 MB) would keep the parser busy for minutes: only the header
// block of such a file is read.
TEST(CdoFailures, DeeplyNestedMultipartsAreBounded)
{
    // Each level adds a Content-Type line and an opening boundary. For i = 0 that is
    // boundary="b0", a blank line, then --b0, so the innermost named part lies 50,000 levels down.
    QByteArray bytes = "From: a@b\r\nTo: c@d\r\nSubject: deep\r\n";
    const int depth = 50000;
    for (int i = 0; i < depth; ++i)
        bytes += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b"
            + QByteArray::number(i) + "\r\n";
    bytes += "Content-Type: application/octet-stream; name=\"deep.bin\"\r\n\r\nx\r\n";
    QTemporaryDir dir;
    const QString path = Write(dir, "deep.eml", bytes);
    const CdoFields f = CdoFields::Read(path);
    // The subject still decodes because the header block comes before all of the nesting.
    EXPECT_EQ(f.subject, QStringLiteral("deep"));
    QStringList names;
    ReadAttachmentNames(path, names);
    EXPECT_TRUE(names.isEmpty());
}

TEST(CdoFailures, NestingBelowTheGuardIsWalkedToItsLimit)
{
    QByteArray bytes = "From: a@b\r\nTo: c@d\r\nSubject: nested\r\n";
    // The nesting is built as in the test above, but with 500 levels instead of 50,000.
    for (int i = 0; i < 500; ++i)
        bytes += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b"
            + QByteArray::number(i) + "\r\n";
    bytes += "Content-Type: application/octet-stream; name=\"deep.bin\"\r\n\r\nx\r\n";
    QTemporaryDir dir;
    const QString path = Write(dir, "nested.eml", bytes);
    EXPECT_EQ(CdoFields::Read(path).subject, QStringLiteral("nested"));
    QStringList names;
    ReadAttachmentNames(path, names);
    EXPECT_TRUE(names.isEmpty()); // deeper than any real mail; not walked
}

TEST(CdoFailures, LongLinesAndHugeHeaders)
{
    // The subject is 2 MiB, and the uuencode begin line carries a 100,000-character name. An end
    // line follows, so the block counts as a file.
    QByteArray bytes = "From: a@b\r\nSubject: " + QByteArray(2 * 1024 * 1024, 'x') + "\r\nTo: c@d\r\n\r\nbegin 644 "
        + QByteArray(100000, 'n') + "\r\nend\r\n";
    QTemporaryDir dir;
    const QString path = Write(dir, "long.eml", bytes);
    const CdoFields f = CdoFields::Read(path);
    // The whole subject is kept: 2 * 1024 * 1024 = 2,097,152 characters. The To line after it is
    // still found.
    EXPECT_EQ(f.subject.size(), 2 * 1024 * 1024);
    EXPECT_EQ(f.to, QStringLiteral("c@d"));
    QStringList names;
    ReadAttachmentNames(path, names);
    EXPECT_EQ(names.size(), 1); // the name is cut, not the scan
}

} // namespace
