/*
 * Converts folder names to and from directory-name components. Encoding escapes the layout's
 * special characters first, then writes the result as modified UTF-7: printable ASCII stands for
 * itself, '&' becomes "&-", and each run of other UTF-16 units becomes '&', their bits in 6-bit
 * base64 groups, then '-'. Decoding reverses both steps. When the bytes are not valid modified
 * UTF-7, they are read as UTF-8 before the escapes are undone.
 */
#include "platform/maildir/MaildirNames.h"

namespace {

// The modified base64 alphabet, indexed by a 6-bit value; ',' stands where standard base64 has
// '/'.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
constexpr char kEscape = '\\';

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == ',')
        return 63;
    return -1;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsPrintableAscii(char16_t c) { return c >= 0x20 && c <= 0x7e; }

// For example, a run of the single unit U+00E9 gives 16 bits: groups 000000 and 001110, then 1001
// padded to 100100, so the output is "&AOk-".
void AppendBase64Run(QByteArray& out, const char16_t* units, qsizetype count)
{
    out += '&';
    quint32 bits = 0;
    int nbits = 0;
    for (qsizetype i = 0; i < count; ++i) {
        bits = (bits << 16) | units[i];
        nbits += 16;
        while (nbits >= 6) {
            nbits -= 6;
            out += kBase64[(bits >> nbits) & 0x3f];
        }
        // Only the bits not yet written are kept, so at most 5 + 16 bits are ever held.
        bits &= (1u << nbits) - 1;
    }
    if (nbits > 0)
        out += kBase64[(bits << (6 - nbits)) & 0x3f];
    out += '-';
}

} // namespace

QByteArray EncodeModifiedUtf7(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t c = units[i];
        if (c == u'&') {
            out += "&-";
            ++i;
        } else if (IsPrintableAscii(c)) {
            out += char(c);
            ++i;
        } else {
            // The run stops at the next printable ASCII character, '&' included, so one base64 run
            // covers all the other units between them.
            qsizetype end = i;
            while (end < size && !IsPrintableAscii(units[end]))
                ++end;
            AppendBase64Run(out, units + i, end - i);
            i = end;
        }
    }
    return out;
}

std::optional<QString> DecodeModifiedUtf7(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const char c = bytes[i];
        // Any byte outside printable ASCII, including a non-ASCII or control byte, makes the whole
        // input invalid.
        if (!IsPrintableAscii(char16_t(uchar(c))))
            return std::nullopt;
        if (c != '&') {
            out += QChar(char16_t(c));
            ++i;
            continue;
        }
        ++i;
        // "&-" is a literal '&'. Any other '&' starts a base64 run.
        if (i < size && bytes[i] == '-') {
            out += u'&';
            ++i;
            continue;
        }
        // Each 16 bits collected yield one UTF-16 unit; fewer than 16 stay in `bits` until more
        // characters arrive.
        quint32 bits = 0;
        int nbits = 0;
        bool units = false;
        while (i < size && bytes[i] != '-') {
            const int v = Base64Value(bytes[i]);
            if (v < 0)
                return std::nullopt;
            bits = (bits << 6) | quint32(v);
            nbits += 6;
            if (nbits >= 16) {
                nbits -= 16;
                out += QChar(char16_t((bits >> nbits) & 0xffff));
                units = true;
            }
            bits &= (1u << nbits) - 1;
            ++i;
        }
        // Unterminated, empty, or with leftover bits that are not zero padding.
        if (i >= size || !units || nbits >= 6 || bits != 0)
            return std::nullopt;
        ++i; // '-'
    }
    return out;
}

QByteArray EncodeFolderComponent(const QString& name)
{
    QString escaped;
    escaped.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // '~' is escaped only as the first character. Example: "a.b" becomes "a\2eb", which is
        // printable ASCII and passes through the UTF-7 step unchanged.
        const bool special = c == u'.' || c == u'/' || c == QChar(kEscape) || (i == 0 && c == u'~');
        if (special)
            escaped += QStringLiteral("\\%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            escaped += c;
    }
    return EncodeModifiedUtf7(escaped);
}

QString DecodeFolderComponent(const QByteArray& component)
{
    const std::optional<QString> decoded = DecodeModifiedUtf7(component);
    // Fallback for names other programs wrote: the raw bytes are taken as UTF-8, and escapes are
    // still undone below.
    const QByteArray text = decoded ? decoded->toUtf8() : component;
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after it; a '\' without them is copied as it stands.
        if (text[i] == kEscape && i + 2 < text.size() && HexValue(text[i + 1]) >= 0
            && HexValue(text[i + 2]) >= 0) {
            // Escapes are decoded into bytes, and the result is read as UTF-8 at the end.
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return QString::fromUtf8(out);
}
