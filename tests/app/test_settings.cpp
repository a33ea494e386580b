// Settings as a user writes them by hand into the settings file.
#include "app/AppSettings.h"

#include "ScopedSettings.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

TEST(SettingsFile, APathOrAddressIsTheWholeTextWrittenCommasIncluded)
{
    const struct
    {
        const char* lines;
        QString (*read)();
        QString expected;
    } cases[] = {
        { "StoreRoot=/x/Mail, old/Maildir\n", &StoreRootSetting, "/x/Mail, old/Maildir" },
        { "StoreRoot=/x/Mail,old ,  y\n", &StoreRootSetting, "/x/Mail,old ,  y" },
        { "StoreRoot=\"/x/Mail, old\"\n", &StoreRootSetting, "/x/Mail, old" },
        { "StoreRoot=/x/Maildir\n", &StoreRootSetting, "/x/Maildir" },
        { "StoreRoot=/x/a\\\\b, c\n", &StoreRootSetting, "/x/a\\b, c" },
        { "[Settings]\nStoreRoot=/other\n[General]\nStoreRoot=/x/a, b\n", &StoreRootSetting, "/x/a, b" },
        { "SystemDrive=/mnt/old disk, 2003\n", &SystemDriveSetting, "/mnt/old disk, 2003" },
        { "[Settings]\nHomePage=https://mavrin.example/a,b\n", &HomePageSetting, "https://mavrin.example/a,b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        ScopedSettings settings;
        ASSERT_TRUE(settings.isValid());
        QFile file(QSettings().fileName());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.lines);
        file.close();
        EXPECT_EQ(c.read(), c.expected);
    }
}

} // namespace
