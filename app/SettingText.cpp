#include "app/SettingText.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <optional>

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

// Undoes the escapes that QSettings itself writes for a backslash and a quote; a path typed by
// hand with them means the same as when it is quoted.
QString Unescape(const QString& raw)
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

// The value text of `name` in section `section` of an ini file as it stands on its line.
std::optional<QString> LineText(const QString& path, const QString& section, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QString current = QStringLiteral("General");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && current == section && line.left(equals).trimmed() == name)
            return Unescape(line.mid(equals + 1).trimmed());
    }
    return std::nullopt;
}

} // namespace

QString SettingText(const QString& key, const QString& fallback)
{
    const QVariant value = QSettings().value(key);
    if (!value.isValid())
        return fallback;
    if (value.typeId() != QMetaType::QStringList)
        return value.toString();
    // Unquoted commas split the text; its line still holds it whole.
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    const QString section = slash < 0 ? QStringLiteral("General") : key.left(slash);
    const QString name = slash < 0 ? key : key.mid(slash + 1);
    for (const QString& path : SettingsFiles()) {
        if (const std::optional<QString> text = LineText(path, section, name))
            return *text;
    }
    return value.toStringList().join(QStringLiteral(", "));
}
