// The text decoder that the grid's fields and the preview share.
// GLib names a member "signals": its headers come before Qt's.
#include <gmime/gmime.h>

#include "engine/mime/MimeTextDecoder.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// What GMime's converter makes of the bytes.
QString Converted(const QByteArray& bytes, const char* charset)
{
    GMimeFilter* filter = g_mime_filter_charset_new(charset, "UTF-8");
    if (!filter)
        return QStringLiteral("(no converter)");
    char* out = nullptr;
    size_t length = 0;
    size_t prespace = 0;
    g_mime_filter_complete(filter, const_cast<char*>(bytes.constData()), size_t(bytes.size()), 0, &out, &length,
                           &prespace);
    const QString text = QString::fromUtf8(out, qsizetype(length));
    g_object_unref(filter);
    return text;
}

// windows-1252 is decoded without the converter; every byte must come out as the converter
// has it, under each label that reads as windows-1252, and twice in a row (kept converters).
TEST(MimeText, EveryByteDecodesAsTheConverterHasIt)
{
    g_mime_init();
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString cp1252 = Converted(all, "windows-1252");
    const QString koi8 = Converted(all, "koi8-r");
    struct Case
    {
        const char* label;
        const QString& expected;
    };
    const Case cases[] = {{"windows-1252", cp1252}, {"CP1252", cp1252},    {"iso-8859-1", cp1252},
                          {"\"latin1\"", cp1252},   {"us-ascii", cp1252},  {"", cp1252},
                          {"koi8-r", koi8},         {"KOI8-R", koi8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(DecodeMimeText(all, c.label, false), c.expected);
    }
}

} // namespace
