#pragma once
// A setting whose value is one piece of text, such as a folder or an address. QSettings reads an
// unquoted comma in a settings file as a list separator, a semicolon as the start of a comment
// and a quote as reaching to the next quote, lines on; here the value is the text written on the
// key's line, trimmed (unquoted when it is wholly in quotes, and a leading "@@", QSettings' escape
// of a text that begins with "@", read as "@").
#include <QByteArray>
#include <QString>

#include <optional>

// The text of setting `key` (a "Group/Name" key is the name in [Group]), `fallback` when no
// settings file sets it.
QString SettingText(const QString& key, const QString& fallback);

// The last line of the ini file text `data` that sets `key`, as SettingText reads it: where its
// value stands, trimmed (bytes [from, to)), and its text. None when no line sets it.
struct SettingLine
{
    qsizetype from = 0;
    qsizetype to = 0;
    QString text;
};
std::optional<SettingLine> LastSettingLine(const QByteArray& data, const QString& key);

// The text of `key` in the ini file `path` as SettingText reads it: the last line that sets it,
// with the sections and keys matched as QSettings matches them. None when no line sets it.
std::optional<QString> SettingFileText(const QString& path, const QString& key);
