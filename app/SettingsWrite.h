#pragma once
// The program's writes to its settings file. QSettings writes the whole file anew from its own
// reading of it, which would change a path written by hand (it splits an unquoted comma, drops
// what follows a semicolon, takes escapes the user did not mean); the settings that are read as
// the text of their line are written back with it, escaped as QSettings writes them, in quotes
// where bare escapes would read otherwise and without the "@" it doubles where none is needed,
// a form both readings take for the same text.
#include <QSettings>

#include <utility>
#include <vector>

class CSettingsWrite
{
public:
    // Reads those settings' texts from the file before anything is written.
    CSettingsWrite();
    // Writes them back with the caller's changes.
    ~CSettingsWrite();
    CSettingsWrite(const CSettingsWrite&) = delete;
    CSettingsWrite& operator=(const CSettingsWrite&) = delete;

    QSettings* operator->() { return &m_settings; }

private:
    QSettings m_settings;
    std::vector<std::pair<QString, QString>> m_texts; // key, text
};
