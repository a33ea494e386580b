#pragma once
// The program's writes to its settings file. A write that fails leaves the file as it was, and
// the user is told once a run that a change could not be saved; a write that changes nothing
// leaves the file alone. QSettings, which this Qt lets cut the file short on a full disk, writes
// only a copy (CSettingsCopy); its bytes replace the file in one step.
//
// QSettings writes the whole file anew from its own reading of it, which would change a path
// written by hand (it splits an unquoted comma, drops what follows a semicolon, takes escapes the
// user did not mean); the settings that are read as the text of their line are written back with
// it, escaped as QSettings writes them, in quotes where bare escapes would read otherwise and
// without the "@" it doubles where none is needed, a form both readings take for the same text.
#include "app/SettingsChanges.h"

class CSettingsWrite
{
public:
    CSettingsWrite() = default;
    // Writes the caller's changes, under the lock QSettings takes to write the file.
    ~CSettingsWrite();
    CSettingsWrite(const CSettingsWrite&) = delete;
    CSettingsWrite& operator=(const CSettingsWrite&) = delete;

    CSettingsChanges* operator->() { return &m_changes; }

private:
    CSettingsChanges m_changes;
};

// Tests: the next change that cannot be written is told again, as in a new run.
void ForgetSettingsWriteFailure();
