/*
 * Decodes message bytes to text by their charset label. A UTF-8 label passes straight through. A
 * missing, uninformative or unconvertible label goes to the unlabelled path, which tries UTF-8
 * validity, then the configured fallback charset through GMime's charset filter, then Latin-1.
 * ConvertWithFilter is the one conversion step both entry points share.
 */
#include "engine/mime/CdoInternal.h"

#include <QtGlobal>

#include <array>
#include <cstring>

namespace {

// Labels that say nothing about 8-bit bytes: old mailers wrote "us-ascii" over Latin text.
bool IsUninformativeLabel(const QByteArray& label)
{
    // Each entry is compared case-insensitively against the whole trimmed label, so "US-ASCII"
    // matches but "us-ascii-x" does not.
    static constexpr std::array kLabels = {"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us",
                                           "unknown-8bit", "x-unknown", "unknown"};
    for (const char* known : kLabels) {
        if (qstricmp(label.constData(), known) == 0)
            return true;
    }
    return false;
}

// Returns false only when GMime builds no filter for the charset. Once a filter exists, its output
// is taken as the converted text.
bool ConvertWithFilter(const QByteArray& bytes, const char* charset, QString& text)
{
    GObjectPtr<GMimeFilter> filter(g_mime_filter_charset_new(charset, "UTF-8"));
    if (!filter)
        return false;
    char* out = nullptr;
    size_t outLength = 0;
    size_t outPrespace = 0;
    // The charset filter only reads its input.
    g_mime_filter_complete(filter.get(), const_cast<char*>(bytes.constData()), size_t(bytes.size()), 0,
                           &out, &outLength, &outPrespace);
    // The bytes at out are copied into text here, while the filter that holds them is still alive;
    // it is released when the function returns.
    text = QString::fromUtf8(out, qsizetype(outLength));
    return true;
}

} // namespace

QString DecodeUnlabelled8Bit(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    // Valid UTF-8 goes straight through, so pure ASCII never reaches the fallback charset.
    if (g_utf8_validate_len(bytes.constData(), gsize(bytes.size()), nullptr))
        return QString::fromUtf8(bytes);
    QString text;
    if (ConvertWithFilter(bytes, CdoFallbackCharset().constData(), text))
        return text;
    // Reached only when the fallback charset has no filter either. Latin-1 maps every byte, so
    // this step cannot fail.
    return QString::fromLatin1(bytes);
}

QString DecodeCharset(const QByteArray& bytes, const char* charset)
{
    if (bytes.isEmpty())
        return {};
    // A null charset is treated like an empty label.
    const QByteArray label = QByteArray(charset ? charset : "").trimmed();
    if (label.isEmpty() || IsUninformativeLabel(label))
        return DecodeUnlabelled8Bit(bytes);
    if (qstricmp(label.constData(), "utf-8") == 0 || qstricmp(label.constData(), "utf8") == 0)
        return QString::fromUtf8(bytes);
    QString text;
    // Any other declared charset. If GMime has no filter for it, the bytes are decoded as if they
    // carried no label.
    if (ConvertWithFilter(bytes, label.constData(), text))
        return text;
    return DecodeUnlabelled8Bit(bytes);
}
