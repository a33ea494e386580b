/*
 * Converts mail header dates to OLE DATE values and formats DATE values for display. A header goes
 * first to GMime's date parser and, if that fails, to a local RFC 822 tokenizer that also accepts
 * years before 1969. Either result is turned into local time and then into days since the OLE
 * epoch. ReadReceivedTime and ReadSentOn choose the header text and HeaderDateToOle parses it.
 * OleDateYear and FormatMailDate convert back through OleDateToFields, which sets the range both
 * accept.
 */
#include "engine/mime/CdoInternal.h"

#include <QDate>
#include <QDateTime>
#include <QList>

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// 30 December 1899, day 0 of the OLE calendar.
const qint64 kOleEpochJulianDay = QDate(1899, 12, 30).toJulianDay();

// Deleter that releases a GDateTime from GMime with g_date_time_unref when the pointer goes.
struct GDateTimeUnref
{
    void operator()(GDateTime* date) const { g_date_time_unref(date); }
};
using GDateTimePtr = std::unique_ptr<GDateTime, GDateTimeUnref>;

struct OleFields
{
    QDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Calendar fields to the nearest second; false outside 1 January 100 to 31 December 9999.
// The integer part counts days, the fraction is the time of day taken from the absolute value.
bool OleDateToFields(DATE value, OleFields& fields)
{
    if (!(value > -657435.0 && value < 2958466.0)) // also rejects NaN
        return false;
    const double halfSecond = 0.5 / 86400.0;
    // Rounds half a second away from zero before truncating. For example, 1.99999999 becomes day 2
    // at 00:00:00 rather than day 1 at 23:59:59.
    const double rounded = value < 0 ? value - halfSecond : value + halfSecond;
    const double dayPart = std::trunc(rounded);
    // The clamp keeps the seconds below one day, should the product round up to 86400.
    const int seconds = std::min(86399, int(std::fabs(rounded - dayPart) * 86400.0));
    // Negative values count back from the epoch. For example, -1.25 gives day part -1, which is 29
    // December 1899, and fraction 0.25, which is 06:00:00.
    fields.date = QDate::fromJulianDay(kOleEpochJulianDay + qint64(dayPart));
    // Years outside 100 to 9999 are refused even when the number passed the range test above.
    if (!fields.date.isValid() || fields.date.year() < 100 || fields.date.year() > 9999)
        return false;
    fields.hour = seconds / 3600;
    fields.minute = seconds / 60 % 60;
    fields.second = seconds % 60;
    return true;
}

// The inverse of OleDateToFields, for a moment taken in local time. An invalid moment, as from a
// failed parse, gives 0, the same value the readers return for a missing header.
DATE ToLocalOleDate(const QDateTime& moment)
{
    if (!moment.isValid())
        return 0;
    const QDateTime local = moment.toLocalTime();
    const double days = double(local.date().toJulianDay() - kOleEpochJulianDay);
    const double fraction = local.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch, the time of day is subtracted, to match OleDateToFields. For example, 29
    // December 1899 06:00 gives -1 - 0.25 = -1.25.
    return days >= 0 ? days + fraction : days - fraction;
}

// Only the first three letters are compared, so "Sept" and "September" both give 9. A result of 0
// means no month.
int MonthFromName(const QByteArray& token)
{
    static const char* const kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3)
        return 0;
    for (int i = 0; i < 12; ++i) {
        if (qstrnicmp(token.constData(), kNames[i], 3) == 0)
            return i + 1;
    }
    return 0;
}

int ZoneOffsetSeconds(const QByteArray& token)
{
    // A numeric zone is read as hours and minutes. For example, "+0530" gives 5*3600 + 30*60 =
    // 19800, and "-0800" gives -28800.
    if (token.size() == 5 && (token[0] == '+' || token[0] == '-')) {
        bool ok = false;
        const int hhmm = token.mid(1).toInt(&ok);
        if (ok)
            return (token[0] == '-' ? -1 : 1) * (hhmm / 100 * 3600 + hhmm % 100 * 60);
    }
    static const struct { const char* name; int hours; } kZones[] = {
        {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const auto& zone : kZones) {
        if (qstricmp(token.constData(), zone.name) == 0)
            return zone.hours * 3600;
    }
    return 0; // UT, GMT, Z and unknown zones
}

// "[Day,] DD Mon YYYY HH:MM[:SS] [zone]" for every year; GMime's own parser refuses years
// before 1969, which would turn such dates into "no date" and defeat the 1900 rule.
QDateTime ParseRfc822Date(const QByteArray& text)
{
    QList<QByteArray> tokens;
    // Commas become spaces, so "Tue,1 Jan" and "Tue, 1 Jan" split the same way; the blank tokens
    // this leaves are dropped.
    for (const QByteArray& token : text.simplified().replace(',', ' ').split(' ')) {
        if (!token.isEmpty())
            tokens.append(token);
    }
    qsizetype i = 0;
    // A first token that does not start with a digit is skipped, whatever it says.
    if (i < tokens.size() && !tokens[i].isEmpty() && !std::isdigit(uchar(tokens[i][0])))
        ++i; // day of the week
    if (tokens.size() - i < 4)
        return {};
    bool dayOk = false, yearOk = false;
    const int day = tokens[i].toInt(&dayOk);
    const int month = MonthFromName(tokens[i + 1]);
    int year = tokens[i + 2].toInt(&yearOk);
    if (!dayOk || !month || !yearOk)
        return {};
    // Two-digit years: 49 becomes 2049 and 50 becomes 1950. Three-digit years get 1900 added, so
    // 101 becomes 2001.
    if (tokens[i + 2].size() <= 2)
        year += year < 50 ? 2000 : 1900;
    else if (tokens[i + 2].size() == 3)
        year += 1900;
    const QDate date(year, month, day);
    const QList<QByteArray> clock = tokens[i + 3].split(':');
    // The time must be HH:MM or HH:MM:SS.
    if (!date.isValid() || clock.size() < 2 || clock.size() > 3)
        return {};
    const QTime time(clock[0].toInt(), clock[1].toInt(), clock.size() > 2 ? clock[2].toInt() : 0);
    if (!time.isValid())
        return {};
    // A missing or unknown zone is taken as UTC.
    const int offset = i + 4 < tokens.size() ? ZoneOffsetSeconds(tokens[i + 4]) : 0;
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

DATE HeaderDateToOle(const char* text)
{
    if (!text)
        return 0;
    // Folded header lines are joined before either parser sees them.
    GCharPtr unfolded(g_mime_utils_header_unfold(text));
    const GDateTimePtr parsed(g_mime_utils_header_decode_date(unfolded.get()));
    if (parsed)
        return ToLocalOleDate(QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(parsed.get()), Qt::UTC));
    return ToLocalOleDate(ParseRfc822Date(QByteArray(unfolded.get())));
}

} // namespace

DATE ReadReceivedTime(GMimeMessage* message)
{
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    GMimeHeader* received = headers ? g_mime_header_list_get_header(headers, "Received") : nullptr;
    const char* value = received ? g_mime_header_get_raw_value(received) : nullptr;
    if (!value)
        return 0;
    // The date follows the last ';' of the topmost Received line.
    const char* semicolon = std::strrchr(value, ';');
    if (!semicolon)
        return 0;
    // A Received header without ';' gives 0 above; otherwise only the text after the last ';' is
    // parsed.
    return HeaderDateToOle(semicolon + 1);
}

DATE ReadSentOn(GMimeMessage* message)
{
    // The raw header rather than GMime's parsed date, which lacks dates before 1969.
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    GMimeHeader* date = headers ? g_mime_header_list_get_header(headers, "Date") : nullptr;
    // A message without a Date header gives 0.
    return date ? HeaderDateToOle(g_mime_header_get_raw_value(date)) : 0;
}

bool OleDateYear(DATE date, int& year)
{
    OleFields fields;
    // Out of range: returns false and leaves year untouched.
    if (!OleDateToFields(date, fields))
        return false;
    year = fields.date.year();
    return true;
}

QString FormatMailDate(DATE date)
{
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    OleFields fields;
    // A date outside the supported range gives an empty text.
    if (!OleDateToFields(date, fields))
        return {};
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, hence the -1. For example, 2.0 gives "Mon,
    // 01 Jan 1900 00:00:00".
    return QString::asprintf("%s, %02d %s %d %02d:%02d:%02d", kDays[fields.date.dayOfWeek() - 1],
                             fields.date.day(), kMonths[fields.date.month() - 1], fields.date.year(),
                             fields.hour, fields.minute, fields.second);
}
