#pragma once
// The program's settings, kept by QSettings under the application's key.
#include <QByteArray>
#include <QString>
#include <QStringList>

// Organisation and application names under which QSettings stores everything.
void InitSettingsIdentity();

// Root folder of the mail store that saves go into (default ~/Maildir).
QString StoreRootSetting();
// Charset for raw 8-bit header text that is not valid UTF-8 (default windows-1252).
QByteArray FallbackCharsetSetting();
// Address of the product's home page, under "Settings" (default: the page shipped beside the
// program, homepage/index.html).
QString HomePageSetting();
// Folder whose user profiles the identity scan searches ("SystemDrive"). Default: the system
// drive on Windows; elsewhere the C: drive of the user's Wine prefix when there is one, else /.
QString SystemDriveSetting();

// The settings above that are read as the whole text of their line (SettingText): what the
// program writes must leave them meaning the same.
QStringList TextSettingKeys();
