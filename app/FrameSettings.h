#pragma once
// What the main window and the application object keep in the settings: the window look, the
// window and bar state (group "Settings") and the list of recently opened documents.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The stored look id, 32838 when none is stored. Any stored number is returned as it is.
int AppLookSetting();
void SetAppLookSetting(int id);

// saveGeometry() / saveState() of the main window, kept in the group "Settings".
QByteArray WindowGeometrySetting();
QByteArray WindowStateSetting();
void SetWindowStateSettings(const QByteArray& geometry, const QByteArray& state);

// The recently opened documents, newest first, at most kRecentFileCount.
constexpr int kRecentFileCount = 4;
QStringList RecentFilesSetting();
// Puts `path` at the top of the list (moving it when it is already there).
void AddRecentFile(const QString& path);
