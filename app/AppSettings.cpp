#include "app/AppSettings.h"
#include "app/AppTitle.h"
#include "app/SettingText.h"
#include "platform/maildir/StoreNamespace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

void InitSettingsIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Mavrin for Outlook Express134"));
    QCoreApplication::setApplicationName(AppTitle());
}

QString StoreRootSetting()
{
    return SettingText(QStringLiteral("StoreRoot"), DefaultStoreRoot());
}

QByteArray FallbackCharsetSetting()
{
    return QSettings().value(QStringLiteral("FallbackCharset"), QStringLiteral("windows-1252")).toString().toLatin1();
}

QString SystemDriveSetting()
{
#ifdef Q_OS_WIN
    QString drive = qEnvironmentVariable("SystemDrive", QStringLiteral("C:"));
    if (!drive.endsWith(QLatin1Char('\\')))
        drive += QLatin1Char('\\');
#else
    const QString winePrefix = QDir::homePath() + QStringLiteral("/.wine/drive_c");
    const QString drive = QFileInfo(winePrefix).isDir() ? winePrefix : QDir::rootPath();
#endif
    return SettingText(QStringLiteral("SystemDrive"), drive);
}

QString HomePageSetting()
{
    const QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/homepage/index.html");
    return SettingText(QStringLiteral("Settings/HomePage"), QUrl::fromLocalFile(page).toString());
}
