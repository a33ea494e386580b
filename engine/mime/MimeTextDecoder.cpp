#include "engine/mime/MimeTextDecoder.h"

#include "engine/mime/CdoMessage.h"
#include "engine/mime/GMimeGlobal.h"
#include "engine/mime/GObjectRef.h"

#include <gmime/gmime.h>

#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <optional>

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

// Converts through GMime's iconv wrapper, which knows the charset names that mail uses.
// Returns nothing when the charset is unknown.
std::optional<QString> ConvertWithIconv(const QByteArray& bytes, const char* charset)
{
    EnsureGMimeInitialized();
    gobj::Ref<GMimeFilter> filter(g_mime_filter_charset_new(charset, "UTF-8"));
    if (!filter)
        return std::nullopt;
    char* out = nullptr;
    size_t outLength = 0;
    size_t outPrespace = 0;
    // The charset filter only reads its input.
    g_mime_filter_complete(filter.get(), const_cast<char*>(bytes.constData()), size_t(bytes.size()), 0,
                           &out, &outLength, &outPrespace);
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
    if (auto converted = ConvertWithIconv(bytes, CdoFallbackCharset().constData()))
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
    if (auto text = ConvertWithIconv(bytes, name.constData()))
        return *text;
    return DecodeUnlabelled8Bit(bytes);
}
