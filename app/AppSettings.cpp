#include "app/AppSettings.h"
#include "app/AppTitle.h"
#include "platform/maildir/StoreNamespace.h"

#include <QCoreApplication>
#include <QSettings>

void InitSettingsIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Mavrin for Outlook Express134"));
    QCoreApplication::setApplicationName(AppTitle());
}

QString StoreRootSetting()
{
    return QSettings().value(QStringLiteral("StoreRoot"), DefaultStoreRoot()).toString();
}

QByteArray FallbackCharsetSetting()
{
    return QSettings().value(QStringLiteral("FallbackCharset"), QStringLiteral("windows-1252")).toString().toLatin1();
}
