// The grid's date text and the OLE dates behind it.
#include "engine/mime/CdoMessage.h"
#include "support/CdoFields.h"
#include "support/QStringPrinter.h"
#include "support/TestPaths.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

constexpr double kSecond = 1.0 / 86400.0;

struct DateCase
{
    DATE date;
    const char* text;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.date; }

class FormatMailDateCases : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(FormatMailDateCases, Text) { EXPECT_EQ(FormatMailDate(GetParam().date), QString::fromLatin1(GetParam().text)); }

const DateCase kDateCases[] = {
    {0.0, "Sat, 30 Dec 1899 00:00:00"},
    {37320.0 + 50589.0 * kSecond, "Tue, 05 Mar 2002 14:03:09"},
    {3000000.0, ""},
    {2.0, "Mon, 01 Jan 1900 00:00:00"},
    // Negative dates: the integer part counts days, the fraction is the time of day.
    {-1.25, "Fri, 29 Dec 1899 06:00:00"},
    {-1.25 - 0.4 * kSecond, "Fri, 29 Dec 1899 06:00:00"},
    {-1.25 - 0.6 * kSecond, "Fri, 29 Dec 1899 06:00:01"},
    // To the nearest second.
    {0.4 * kSecond, "Sat, 30 Dec 1899 00:00:00"},
    {0.6 * kSecond, "Sat, 30 Dec 1899 00:00:01"},
    {1.0 - 0.4 * kSecond, "Sun, 31 Dec 1899 00:00:00"},
    // The range: 1 January 100 to 31 December 9999.
    {-657434.0, "Fri, 01 Jan 100 00:00:00"},
    {-657434.5, "Fri, 01 Jan 100 12:00:00"},
    {-657435.0, ""},
    {2958465.0, "Fri, 31 Dec 9999 00:00:00"},
    {2958465.0 + 86399.0 * kSecond, "Fri, 31 Dec 9999 23:59:59"},
    {2958466.0 - 0.1 * kSecond, ""}, // rounds into the year 10000
    {2958466.0, ""},
    {std::numeric_limits<double>::quiet_NaN(), ""},
    {std::numeric_limits<double>::infinity(), ""},
};
INSTANTIATE_TEST_SUITE_P(Table, FormatMailDateCases, ::testing::ValuesIn(kDateCases));

TEST(FormatMailDate, EnglishWhateverTheLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = FormatMailDate(37320.0);
    QLocale::setDefault(saved);
    EXPECT_EQ(text, QStringLiteral("Tue, 05 Mar 2002 00:00:00"));
}

// The date is given in the local time zone, as the mail program shows it.
TEST(MailDateLocalTime, FollowsTheTimeZone)
{
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "EST5");
    tzset();
    const CdoFields f = CdoFields::Read(testpaths::fixturesDir() + "/eml/received_top.eml");
    qputenv("TZ", saved);
    tzset();
    EXPECT_EQ(FormatMailDate(f.date), QStringLiteral("Wed, 12 Jun 2002 03:11:12"));
}

} // namespace
