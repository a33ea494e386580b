/*
 * Reads the program's text settings through SettingText, each with a default worked out at call
 * time, and sets the names under which QSettings files everything. InitSettingsIdentity must run
 * before any reader, because a default-built QSettings finds its store by those names.
 * TextSettingKeys lists the three keys read through SettingText.
 */
#include "app/AppSettings.h"
#include "app/AppTitle.h"
#include "app/SettingText.h"
#include "platform/maildir/StoreNamespace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {
const QString kStoreRootKey = QStringLiteral("StoreRoot");
const QString kSystemDriveKey = QStringLiteral("SystemDrive");
const QString kHomePageKey = QStringLiteral("Settings/HomePage");
} // namespace

void InitSettingsIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Mavrin for Outlook Express134"));
    QCoreApplication::setApplicationName(AppTitle());
}

QString StoreRootSetting()
{
    return SettingText(kStoreRootKey, DefaultStoreRoot());
}

QByteArray FallbackCharsetSetting()
{
    // Read through a plain QSettings rather than SettingText, so it is not among TextSettingKeys.
    // toLatin1 turns characters outside Latin-1 into '?'.
    return QSettings().value(QStringLiteral("FallbackCharset"), QStringLiteral("windows-1252")).toString().toLatin1();
}

QString SystemDriveSetting()
{
#ifdef Q_OS_WIN
    QString drive = qEnvironmentVariable("SystemDrive", QStringLiteral("C:"));
    // A bare drive gets a trailing backslash, so "C:" becomes "C:\".
    if (!drive.endsWith(QLatin1Char('\\')))
        drive += QLatin1Char('\\');
#else
    const QString winePrefix = QDir::homePath() + QStringLiteral("/.wine/drive_c");
    const QString drive = QFileInfo(winePrefix).isDir() ? winePrefix : QDir::rootPath();
#endif
    return SettingText(kSystemDriveKey, drive);
}

QString HomePageSetting()
{
    const QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/homepage/index.html");
    // The default is a file URL for homepage/index.html in the executable's folder.
    return SettingText(kHomePageKey, QUrl::fromLocalFile(page).toString());
}

QStringList TextSettingKeys()
{
    return {kStoreRootKey, kSystemDriveKey, kHomePageKey};
}
