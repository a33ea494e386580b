// Attachment names of message files, in document order.
#include "engine/mime/CdoMessage.h"
#include "support/QStringPrinter.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct AttachmentCase
{
    const char* file;
    std::vector<const char*> names;
};

void PrintTo(const AttachmentCase& c, std::ostream* os) { *os << c.file; }

class CdoAttachments : public ::testing::TestWithParam<AttachmentCase>
{
};

TEST_P(CdoAttachments, NamesInDocumentOrder)
{
    const AttachmentCase& c = GetParam();
    QStringList names;
    ReadAttachmentNames(testpaths::fixturesDir() + "/eml/" + QString::fromLatin1(c.file), names);
    QStringList expected;
    for (const char* name : c.names)
        expected.append(QString::fromUtf8(name));
    EXPECT_EQ(names, expected);
}

const AttachmentCase kCases[] = {
    // Bodies, containers and the inline images of the HTML body are not attachments.
    {"related.eml", {"report.pdf"}},
    {"related_start.eml", {}},
    {"alternative.eml", {}},
    // RFC 2231 (with continuations) and RFC 2047 names, no dot, disposition before type,
    // a nameless non-message part yields nothing, the same name twice.
    {"attachment_names.eml",
     {"€ rates.xls", "résumé of the year.doc", "README", "Übersicht.txt", "disposition wins.jpg", "README"}},
    // Attached messages are one attachment each; their own parts are not walked.
    {"forwarded.eml", {"Attached Message", "named.eml", "Attached Message"}},
    // uuencoded files in a plain body; a block without "end" is not a file.
    {"uuencoded.eml", {"photo.jpg", "notes"}},
    {"signed.eml", {"smime.p7s"}},
    {"attachment_only.eml", {"data.bin"}},
    {"text_attachment_first.eml", {"log.txt"}},
    {"truncated_multipart.eml", {"cut.bin"}},
    {"encoded_words.eml", {}},
    {"no_headers.eml", {}},
};
INSTANTIATE_TEST_SUITE_P(Fixtures, CdoAttachments, ::testing::ValuesIn(kCases));

TEST(CdoAttachmentsAppend, NamesAreAppendedToTheCallersList)
{
    QStringList names{QStringLiteral("kept")};
    ReadAttachmentNames(testpaths::fixturesDir() + "/eml/signed.eml", names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("kept"), QStringLiteral("smime.p7s")}));
}

} // namespace
