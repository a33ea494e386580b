#include "engine/mime/MimeTextDecoder.h"

#include "engine/mime/GMimeGlobal.h"
#include "engine/mime/GObjectRef.h"

#include <gmime/gmime.h>

#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace {

QByteArray normalizedCharset(QByteArray charset)
{
    charset = charset.trimmed().toLower();
    if (charset.size() >= 2 && (charset.front() == '"' || charset.front() == '\''))
        charset = charset.mid(1, charset.size() - 2).trimmed();
    // Mail readers and browsers read these labels as windows-1252, a superset that also covers
    // the 0x80-0x9F characters which old Windows mail sends under them.
    static const QByteArray kLatin1Labels[] = {"us-ascii", "ascii", "iso-8859-1", "iso8859-1",
                                               "iso_8859-1", "latin1", "l1", "ansi_x3.4-1968"};
    for (const QByteArray& label : kLatin1Labels) {
        if (charset == label)
            return "windows-1252";
    }
    return charset;
}

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString ignored = decoder.decode(bytes);
    return !decoder.hasError();
}

// Converts through GMime's iconv wrapper, which knows the charset names that mail uses.
// Returns nothing when the charset is unknown.
std::optional<QString> convertWithIconv(const QByteArray& bytes, const QByteArray& charset)
{
    EnsureGMimeInitialized();
    gobj::Ref<GMimeFilter> filter(g_mime_filter_charset_new(charset.constData(), "UTF-8"));
    if (!filter)
        return std::nullopt;
    gobj::Ref<GMimeStream> out(g_mime_stream_mem_new());
    gobj::Ref<GMimeStream> filtered(g_mime_stream_filter_new(out.get()));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), filter.get());
    g_mime_stream_write(filtered.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    g_mime_stream_flush(filtered.get());
    const GByteArray* converted = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QString::fromUtf8(reinterpret_cast<const char*>(converted->data),
                             static_cast<qsizetype>(converted->len));
}

QString decodeUndeclared(const QByteArray& bytes)
{
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    if (auto text = convertWithIconv(bytes, "windows-1252"))
        return *text;
    return QString::fromLatin1(bytes);
}

} // namespace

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
    QByteArray name = normalizedCharset(charset);
    if (name.isEmpty() && isHtml)
        name = normalizedCharset(SniffHtmlMetaCharset(bytes));
    if (name.isEmpty())
        return decodeUndeclared(bytes);
    if (name == "utf-8" || name == "utf8")
        return QString::fromUtf8(bytes);
    if (auto text = convertWithIconv(bytes, name))
        return *text;
    return decodeUndeclared(bytes);
}
