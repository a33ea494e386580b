#include "engine/mime/MimeTextDecoder.h"

#include "engine/mime/CdoMessage.h"
#include "engine/mime/GMimeGlobal.h"
#include "engine/mime/GObjectRef.h"

#include <gmime/gmime.h>

#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <optional>
#include <vector>

namespace {

QByteArray NormalizedCharset(QByteArray charset)
{
    charset = charset.trimmed().toLower();
    if (charset.size() >= 2 && (charset.front() == '"' || charset.front() == '\''))
        charset = charset.mid(1, charset.size() - 2).trimmed();
    // Mail readers and browsers read these labels as windows-1252, a superset that also covers
    // the 0x80-0x9F characters which old Windows mail sends under them.
    static constexpr std::array kLatin1Labels = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1"};
    for (const char* label : kLatin1Labels) {
        if (charset == label)
            return "windows-1252";
    }
    return charset;
}

// Labels that say nothing about 8-bit bytes: old mailers wrote "us-ascii" over Latin text.
bool IsUninformativeLabel(const QByteArray& label)
{
    static constexpr std::array kLabels = {"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us",
                                           "unknown-8bit", "x-unknown", "unknown"};
    for (const char* known : kLabels) {
        if (label == known)
            return true;
    }
    return false;
}

// A converter to UTF-8, ready for a new text; none when the charset is unknown. Opening one
// loads a conversion module, and a listing decodes thousands of bodies in a handful of
// charsets, so the last few are kept for reuse (per thread: a filter has state).
GMimeFilter* CharsetFilter(const char* charset)
{
    struct Kept
    {
        QByteArray charset;
        gobj::Ref<GMimeFilter> filter;
    };
    constexpr std::size_t kKept = 8;
    thread_local std::vector<Kept> kept;
    for (Kept& k : kept) {
        if (k.charset == charset) {
            g_mime_filter_reset(k.filter.get());
            return k.filter.get();
        }
    }
    EnsureGMimeInitialized();
    gobj::Ref<GMimeFilter> filter(g_mime_filter_charset_new(charset, "UTF-8"));
    if (!filter)
        return nullptr;
    if (kept.size() == kKept)
        kept.erase(kept.begin());
    kept.push_back({QByteArray(charset), std::move(filter)});
    return kept.back().filter.get();
}

bool IsWindows1252(const char* charset)
{
    return qstricmp(charset, "windows-1252") == 0 || qstricmp(charset, "cp1252") == 0;
}

// windows-1252 without a converter: old Windows mail is mostly in it, and Latin-1 labels are
// read as it, so nearly every message of a listing needs it. It is Latin-1 but for 0x80-0x9F;
// the five bytes it leaves undefined are dropped, as the converter drops them.
QString DecodeWindows1252(const QByteArray& bytes)
{
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QString text = QString::fromLatin1(bytes);
    QChar* data = text.data();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = data[i].unicode();
        if (c >= 0x80 && c < 0xA0) {
            if (!kHigh[c - 0x80])
                continue;
            data[kept++] = QChar(kHigh[c - 0x80]);
        } else {
            data[kept++] = data[i];
        }
    }
    text.truncate(kept);
    return text;
}

// Converts through GMime's iconv wrapper, which knows the charset names that mail uses.
// Returns nothing when the charset is unknown.
std::optional<QString> ConvertToUnicode(const QByteArray& bytes, const char* charset)
{
    if (IsWindows1252(charset))
        return DecodeWindows1252(bytes);
    GMimeFilter* filter = CharsetFilter(charset);
    if (!filter)
        return std::nullopt;
    char* out = nullptr;
    size_t outLength = 0;
    size_t outPrespace = 0;
    // The charset filter only reads its input.
    g_mime_filter_complete(filter, const_cast<char*>(bytes.constData()), size_t(bytes.size()), 0, &out,
                           &outLength, &outPrespace);
    return QString::fromUtf8(out, qsizetype(outLength));
}

} // namespace

QString DecodeUnlabelled8Bit(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    if (auto converted = ConvertToUnicode(bytes, CdoFallbackCharset().constData()))
        return *converted;
    return QString::fromLatin1(bytes);
}

QByteArray SniffHtmlMetaCharset(const QByteArray& html)
{
    static const QRegularExpression meta(
        QStringLiteral(R"re(<meta\b[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9_.:+-]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QString head = QString::fromLatin1(html.left(4096));
    const QRegularExpressionMatch match = meta.match(head);
    if (!match.hasMatch())
        return {};
    QByteArray charset = match.captured(1).toLatin1().toLower();
    // A document that reached us as 8-bit bytes cannot really be UTF-16.
    if (charset.startsWith("utf-16"))
        charset = "utf-8";
    return charset;
}

QString DecodeMimeText(const QByteArray& bytes, const QByteArray& charset, bool isHtml)
{
    if (bytes.isEmpty())
        return {};
    QByteArray name = NormalizedCharset(charset);
    if (name.isEmpty() && isHtml)
        name = NormalizedCharset(SniffHtmlMetaCharset(bytes));
    if (name.isEmpty() || IsUninformativeLabel(name))
        return DecodeUnlabelled8Bit(bytes);
    if (name == "utf-8" || name == "utf8")
        return QString::fromUtf8(bytes);
    if (auto text = ConvertToUnicode(bytes, name.constData()))
        return *text;
    return DecodeUnlabelled8Bit(bytes);
}
