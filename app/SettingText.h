#pragma once
// A setting whose value is one piece of text, such as a folder or an address. QSettings reads an
// unquoted comma in a settings file as a list separator, so "StoreRoot=/x/Mail, old/Maildir" would
// come back as two strings; here it comes back as the whole text that was written.
#include <QString>

// The text of setting `key` (a "Group/Name" key is the name in [Group]), `fallback` when no
// settings file sets it.
QString SettingText(const QString& key, const QString& fallback);
