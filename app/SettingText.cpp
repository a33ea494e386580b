#include "app/SettingText.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

// The settings files in the order QSettings looks a key up in them.
QStringList SettingsFiles()
{
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QStringList files;
    for (QSettings::Scope scope : { QSettings::UserScope, QSettings::SystemScope }) {
        files << QSettings(QSettings::NativeFormat, scope, organization, application).fileName();
        files << QSettings(QSettings::NativeFormat, scope, organization).fileName();
    }
    return files;
}

// A section name or key as QSettings reads it: "\" stands for "/", "%XX" and "%UXXXX" for the
// character of that code.
QString UnescapedKey(QStringView raw)
{
    QString key;
    for (qsizetype i = 0; i < raw.size();) {
        if (raw[i] == QLatin1Char('\\')) {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (raw[i] == QLatin1Char('%') && i + 1 < raw.size()) {
            const qsizetype first = raw[i + 1] == QLatin1Char('U') ? i + 2 : i + 1;
            const qsizetype digits = raw[i + 1] == QLatin1Char('U') ? 4 : 2;
            bool ok = false;
            const ushort code = first + digits <= raw.size() ? raw.sliced(first, digits).toUShort(&ok, 16) : 0;
            if (ok) {
                key += QChar(code);
                i = first + digits;
                continue;
            }
        }
        key += raw[i++];
    }
    return key;
}

// What a section line puts before the keys under it: nothing for [General] in any case, the
// top level for QSettings; "%General" names a group "General".
QString SectionPrefix(QStringView name)
{
    if (name.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
        return {};
    if (name.compare(QLatin1String("%general"), Qt::CaseInsensitive) == 0)
        return name.sliced(1).toString() + QLatin1Char('/');
    return UnescapedKey(name) + QLatin1Char('/');
}

// Undoes the escapes that QSettings itself writes for a backslash and a quote; a path typed by
// hand with them means the same as when it is quoted. Other backslashes are the path's own.
QString Unescape(QStringView raw)
{
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size()
            && (raw[i + 1] == QLatin1Char('\\') || raw[i + 1] == QLatin1Char('"')))
            ++i;
        text += raw[i];
    }
    return text;
}

// The text between the quotes of a value wholly in double quotes, read as QSettings reads a
// quoted string: C escapes, "\x" with hex digits, octal digits; another escaped character is
// dropped. None when the value is not one quoted string.
std::optional<QString> Unquoted(QStringView raw)
{
    if (raw.size() < 2 || raw.front() != QLatin1Char('"') || raw.back() != QLatin1Char('"'))
        return std::nullopt;
    static const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                       {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString text;
    const qsizetype end = raw.size() - 1;
    for (qsizetype i = 1; i < end;) {
        const QChar c = raw[i++];
        if (c == QLatin1Char('"'))
            return std::nullopt; // the quotes close before the end
        if (c != QLatin1Char('\\')) {
            text += c;
            continue;
        }
        if (i == end)
            return std::nullopt; // the last quote is escaped
        const QChar e = raw[i++];
        const auto known = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                        [&](const char(&pair)[2]) { return e == QLatin1Char(pair[0]); });
        if (known != std::end(kEscapes)) {
            text += QLatin1Char((*known)[1]);
        } else if (e == QLatin1Char('x')) {
            const qsizetype from = i;
            while (i < end && raw[i].unicode() < 128 && std::isxdigit(raw[i].unicode()))
                ++i;
            if (i > from)
                text += QChar(char16_t(raw.sliced(from, i - from).toUInt(nullptr, 16)));
        } else if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
            uint code = uint(e.unicode() - '0');
            while (i < end && raw[i] >= QLatin1Char('0') && raw[i] <= QLatin1Char('7'))
                code = code * 8 + uint(raw[i++].unicode() - '0');
            text += QChar(char16_t(code));
        }
    }
    return text;
}

// QSettings writes a text that begins with "@" with that "@" doubled, which keeps it apart from
// its own forms of other values ("@Variant(...)", "@Invalid()", ...), and reads "@@" back as "@".
// So a line that it wrote, for this build or an older one, means the text it was written for; a
// single leading "@" is the text's own.
QString WithoutDoubledAt(QString text)
{
    if (text.startsWith(QLatin1String("@@")))
        text.remove(0, 1);
    return text;
}

} // namespace

std::optional<SettingLine> LastSettingLine(const QByteArray& data, const QString& key)
{
    QString prefix;
    std::optional<SettingLine> found;
    // Any line end QSettings takes (LF, CRLF, CR), a line at a time: a quote or a semicolon on
    // one line says nothing about the next.
    for (qsizetype from = data.startsWith("\xEF\xBB\xBF") ? 3 : 0; from <= data.size();) {
        qsizetype end = from;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        const QByteArrayView bytes = QByteArrayView(data).sliced(from, end - from);
        const qsizetype lineStart = from;
        from = end + 1;
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            prefix = SectionPrefix(QStringView(line).sliced(1, (close < 0 ? line.size() : close) - 1).trimmed());
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || prefix + UnescapedKey(QStringView(line).first(equals).trimmed()) != key)
            continue;
        // The last line wins, as in QSettings.
        const QStringView value = QStringView(line).sliced(equals + 1).trimmed();
        const std::optional<QString> unquoted = Unquoted(value);
        // Where the value stands in the file: a character UTF-8 writes in more than one byte has no
        // ASCII byte, so the first '=' byte is the line's first '='.
        const QByteArrayView valueBytes = bytes.sliced(bytes.indexOf('=') + 1).trimmed();
        const qsizetype valueFrom = lineStart + (valueBytes.data() - bytes.data());
        found = SettingLine{valueFrom, valueFrom + valueBytes.size(), WithoutDoubledAt(unquoted ? *unquoted : Unescape(value))};
    }
    return found;
}

std::optional<QString> SettingFileText(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<SettingLine> line = LastSettingLine(file.readAll(), key);
    if (!line)
        return std::nullopt;
    return line->text;
}

QString SettingText(const QString& key, const QString& fallback)
{
    for (const QString& path : SettingsFiles()) {
        if (const std::optional<QString> text = SettingFileText(path, key))
            return *text;
    }
    // Set in a way no line shows (a value continued onto the next line): QSettings' reading.
    const QVariant value = QSettings().value(key);
    if (!value.isValid())
        return fallback;
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}
