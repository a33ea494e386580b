// Header fields, bodies and the date of message files.
#include "support/CdoFields.h"
#include "support/QStringPrinter.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

namespace {

// Builds the path of a message fixture under the eml folder of the test fixtures.
QString Fixture(const char* name) { return testpaths::fixturesDir() + "/eml/" + QString::fromLatin1(name); }

// There is one row per fixture. The strings are UTF-8 literals, and an empty string means the
// field must decode to nothing.
struct HeaderCase
{
    const char* file;
    const char* from;
    const char* to;
    const char* cc;
    const char* bcc;
    const char* subject;
    // This is compared with FormatMailDate(f.date), so the text must match the date formatter
    // exactly.
    const char* date; // as the grid shows it
};

// Lets googletest name each parameter by its file in test names and failure output, instead of
// dumping the struct's bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.file; }

class CdoHeaders : public ::testing::TestWithParam<HeaderCase>
{
};

// Each expected literal goes through fromUtf8, so non-ASCII text is compared as Unicode and not as
// bytes.
TEST_P(CdoHeaders, FieldsAreDecoded)
{
    const HeaderCase& c = GetParam();
    const CdoFields f = CdoFields::Read(Fixture(c.file));
    EXPECT_EQ(f.from, QString::fromUtf8(c.from));
    EXPECT_EQ(f.to, QString::fromUtf8(c.to));
    EXPECT_EQ(f.cc, QString::fromUtf8(c.cc));
    EXPECT_EQ(f.bcc, QString::fromUtf8(c.bcc));
    EXPECT_EQ(f.subject, QString::fromUtf8(c.subject));
    EXPECT_EQ(FormatMailDate(f.date), QString::fromUtf8(c.date));
}

// In no_dates and truncated_header the expected date is Sat, 30 Dec 1899 00:00:00, which is what
// FormatMailDate prints for 0.0. So a message without a usable date gets date 0. Mon, 01 Jan 1900
// is OLE date 2.0.
const HeaderCase kHeaderCases[] = {
    {"encoded_words.eml", "\"André Müller\" <andre@example.de>",
     "\"Привет\" <privet@example.ru>, \"Мир\" <mir@example.ru>", "\"日本語\" <nihongo@example.jp>", "",
     "Café crème and € 100 über", "Tue, 05 Mar 2002 14:03:09"},
    {"subject_iso2022jp.eml", "sender@example.jp", "rcpt@example.jp", "", "", "日本語",
     "Wed, 01 Jan 2003 00:00:00"},
    {"raw8bit_cp1252.eml", "\"José García\" <jose@example.es>", "\"François\" <francois@example.fr>", "", "",
     "Price € 5 – it’s cheap", "Thu, 06 Jun 2002 08:30:00"},
    {"raw8bit_utf8.eml", "\"Jörg Straße\" <joerg@example.de>", "rcpt@example.de", "", "", "Grüße € und 日本",
     "Thu, 06 Jun 2002 08:30:00"},
    {"addresses.eml", "\"Doe, Jane \\\"JD\\\"\" <jane@example.com>",
     "one@example.com, \"Two\" <two@example.com>, three@example.com", "undisclosed-recipients:;",
     "\"René\" <rene@example.fr>", "Addresses", "Tue, 11 Jun 2002 09:00:00"},
    // Received: the top-most one, converted to local time (UTC here).
    {"received_top.eml", "a@example.com", "b@example.com", "", "", "Received wins", "Wed, 12 Jun 2002 08:11:12"},
    // A received time before 1900 gives way to the Date header (two-digit year).
    {"received_1850.eml", "a@example.com", "b@example.com", "", "", "Received too old",
     "Tue, 05 Mar 2002 14:03:09"},
    {"received_1900.eml", "a@example.com", "b@example.com", "", "", "Received 1900", "Mon, 01 Jan 1900 00:00:00"},
    {"received_no_date.eml", "a@example.com", "b@example.com", "", "", "Received without date",
     "Tue, 11 Jun 2002 14:00:00"},
    {"no_dates.eml", "a@example.com", "b@example.com", "", "", "No dates", "Sat, 30 Dec 1899 00:00:00"},
    {"truncated_header.eml", "a@example.com", "b@example.com", "", "", "Cut off in the header",
     "Sat, 30 Dec 1899 00:00:00"},
};
INSTANTIATE_TEST_SUITE_P(Fixtures, CdoHeaders, ::testing::ValuesIn(kHeaderCases));

// Holds the expected plain-text and HTML bodies of one fixture; an empty string means the message
// has no body of that kind.
struct BodyCase
{
    const char* file;
    const char* text;
    const char* html;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.file; }

class CdoBodies : public ::testing::TestWithParam<BodyCase>
{
};

// Both bodies are checked together, so choosing the wrong part shows up as one body filled and the
// other empty.
TEST_P(CdoBodies, BodiesAreChosenAndDecoded)
{
    const BodyCase& c = GetParam();
    const CdoFields f = CdoFields::Read(Fixture(c.file));
    EXPECT_EQ(f.textBody, QString::fromUtf8(c.text));
    EXPECT_EQ(f.htmlBody, QString::fromUtf8(c.html));
}

// Trailing CRLFs are part of the expected text, as in html_only and raw8bit_cp1252, so line
// endings must be kept as decoded.
const BodyCase kBodyCases[] = {
    {"alternative.eml", "Hello Jérôme, softbreak.", "<html><body>Hello Jérôme</body></html>"},
    {"related.eml", "See the picture.", "<html><body><img src=\"cid:logo@x\"><img src=\"cid:pic@x\"></body></html>"},
    {"related_start.eml", "", "<p>root</p>"},
    {"html_only.eml", "", "<p>€ 10</p>\r\n"},
    {"raw8bit_cp1252.eml", "Café body in 8-bit without a charset.\r\n", ""},
    {"signed.eml", "signed text", ""},
    {"text_attachment_first.eml", "the body", ""},
    {"attachment_only.eml", "", ""},
    {"blank_header.eml", "A body without any header lines.\r\n", ""},
    {"truncated_multipart.eml", "body text", ""},
};
INSTANTIATE_TEST_SUITE_P(Fixtures, CdoBodies, ::testing::ValuesIn(kBodyCases));

TEST(CdoMessage, DateIsAnOleDateInLocalTime)
{
    // 5 March 2002 14:03:09 UTC: day 37320, time 50589 s.
    const CdoFields f = CdoFields::Read(Fixture("encoded_words.eml"));
    // 50589 s = 14 h (50400) + 3 min (180) + 9 s, giving 14:03:09. EXPECT_DOUBLE_EQ allows a few
    // ULPs because 50589/86400 has no exact binary value.
    EXPECT_DOUBLE_EQ(f.date, 37320.0 + 50589.0 / 86400.0);
}

// The fallback charset is shared state. Each read restores windows-1252 before any expectation
// runs, so a failing check cannot leave Greek in place for later tests; the last line confirms
// this.
TEST(CdoMessage, FallbackCharsetIsASetting)
{
    SetCdoFallbackCharset("iso-8859-7");
    const CdoFields greek = CdoFields::Read(Fixture("raw8bit_cp1252.eml"));
    SetCdoFallbackCharset("windows-1252");
    // Read as ISO-8859-7, the same raw bytes that give é and í in windows-1252 come out as ι and
    // ν, in the sender name and in the body alike.
    EXPECT_EQ(greek.from, QString::fromUtf8("\"Josι Garcνa\" <jose@example.es>"));
    EXPECT_EQ(greek.textBody, QString::fromUtf8("Cafι body in 8-bit without a charset.\r\n"));
    // Valid UTF-8 stays UTF-8 whatever the fallback.
    SetCdoFallbackCharset("iso-8859-7");
    const CdoFields utf8 = CdoFields::Read(Fixture("raw8bit_utf8.eml"));
    SetCdoFallbackCharset("windows-1252");
    EXPECT_EQ(utf8.subject, QString::fromUtf8("Grüße € und 日本"));
    EXPECT_EQ(CdoFallbackCharset(), QByteArray("windows-1252"));
}

TEST(CdoMessage, LoadGivesAMessageOrNone)
{
    // The result is tested in a boolean context. A missing file and an empty path must both give
    // no message.
    EXPECT_TRUE(LoadCdoMessage(Fixture("alternative.eml")));
    EXPECT_FALSE(LoadCdoMessage(Fixture("does-not-exist.eml")));
    EXPECT_FALSE(LoadCdoMessage(QString()));
}

} // namespace
