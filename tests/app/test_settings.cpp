// Settings as a user writes them by hand into the settings file.
#include "app/AppSettings.h"
#include "app/MavrinSarvellApp.h"
#include "app/SettingText.h"

#include "ScopedSettings.h"
#include "ScriptedPrompts.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lines of a settings file and what one setting must read from them.
struct SettingRow
{
    const char* lines;
    QString (*read)();
    QString expected;
};

// Writes `lines` as the whole settings file, as a user does by hand.
void WriteSettingsFile(const QByteArray& lines)
{
    QFile file(QSettings().fileName());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(lines), lines.size());
}

TEST(SettingsFile, APathOrAddressIsTheWholeTextWrittenCommasIncluded)
{
    const SettingRow cases[] = {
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
        WriteSettingsFile(c.lines);
        EXPECT_EQ(c.read(), c.expected);
    }
}

// The program writes its settings at every start (the window look), and QSettings then writes
// the whole file anew from its own reading of it; a path written by hand must still mean the
// same path afterwards, as QSettings reads the section and the key.
TEST(SettingsFile, AHandWrittenPathMeansTheSamePathAfterEachStart)
{
    const SettingRow cases[] = {
        { "StoreRoot=/x/c,d\n", &StoreRootSetting, "/x/c,d" },
        { "StoreRoot=/x/semi;colon\n", &StoreRootSetting, "/x/semi;colon" },
        { "StoreRoot=back\\slash, x\n", &StoreRootSetting, "back\\slash, x" },
        { "StoreRoot=it\"s, x\n", &StoreRootSetting, "it\"s, x" },
        { "StoreRoot=it\"s, x\nSystemDrive=/x/next line\n", &SystemDriveSetting, "/x/next line" },
        { "StoreRoot=\"/x/q, r\"\n", &StoreRootSetting, "/x/q, r" },
        { "StoreRoot=\"/x/a\\\\b,c\"\n", &StoreRootSetting, "/x/a\\b,c" },
        { "SystemDrive=/x/c,d\n", &SystemDriveSetting, "/x/c,d" },
        { "StoreRoot=/x/first\nStoreRoot=/x/last,one\n", &StoreRootSetting, "/x/last,one" },
        { "[general]\nStoreRoot=/x/lower,case\n", &StoreRootSetting, "/x/lower,case" },
        { "[%General]\nStoreRoot=/x/a group\n[General]\nStoreRoot=/x/top,level\n", &StoreRootSetting, "/x/top,level" },
        { "StoreRoot=/x/c,d\r\n[Settings]\r\nHomePage=https://h.example/a,b\r\n", &HomePageSetting, "https://h.example/a,b" },
        { "StoreRoot=/x/c,d\r[Settings]\rHomePage=https://h.example/a,b\r", &HomePageSetting, "https://h.example/a,b" },
        { "StoreRoot=/x/c,d\r[Settings]\rHomePage=https://h.example/a,b\r", &StoreRootSetting, "/x/c,d" },
        { "[General]\nSettings\\HomePage=https://h.example/c,d\n", &HomePageSetting, "https://h.example/c,d" },
        // Characters a folder's name may hold that QSettings writes as escapes, with no comma to
        // make it quote them: a tab as typed, and in quotes a line end, a control character
        // (before a hex digit, which it then escapes too), a backslash beside a tab, and a space
        // no trimming may take at the end.
        { "StoreRoot=/x/ta\tb\n", &StoreRootSetting, "/x/ta\tb" },
        { "StoreRoot=\"/x/new\\nline\"\n", &StoreRootSetting, "/x/new\nline" },
        { "StoreRoot=\"/x/carriage\\rreturn\"\n", &StoreRootSetting, "/x/carriage\rreturn" },
        { "StoreRoot=/x/a\x01" "2\x1f\n", &StoreRootSetting, "/x/a\x01" "2\x1f" },
        { "StoreRoot=\"/x/back\\\\slash\\ttab\"\n", &StoreRootSetting, "/x/back\\slash\ttab" },
        { "StoreRoot=\"/x/no-break\u00a0\"\n", &StoreRootSetting, "/x/no-break\u00a0" },
        { "SystemDrive=/x/drive\tC\n", &SystemDriveSetting, "/x/drive\tC" },
        { "[Settings]\nHomePage=https://h.example/a\tb\n", &HomePageSetting, "https://h.example/a\tb" },
        // A text that begins with "@", which QSettings writes with the "@" doubled: as typed, in
        // quotes, with a comma or a tab, and texts that QSettings alone reads as other values.
        // A doubled "@" is QSettings' escape, as it wrote it.
        { "StoreRoot=@s-at\n", &StoreRootSetting, "@s-at" },
        { "StoreRoot=\"@s-at\"\n", &StoreRootSetting, "@s-at" },
        { "StoreRoot=@a, b\n", &StoreRootSetting, "@a, b" },
        { "StoreRoot=@a\tb\n", &StoreRootSetting, "@a\tb" },
        { "StoreRoot=@Variant(x)\n", &StoreRootSetting, "@Variant(x)" },
        { "StoreRoot=@Invalid()\n", &StoreRootSetting, "@Invalid()" },
        { "StoreRoot=@@x\n", &StoreRootSetting, "@x" },
        { "StoreRoot=@@@x\n", &StoreRootSetting, "@@x" },
        { "SystemDrive=@drive\n", &SystemDriveSetting, "@drive" },
        { "[Settings]\nHomePage=@h.example/a\n", &HomePageSetting, "@h.example/a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        ScopedSettings settings;
        ASSERT_TRUE(settings.isValid());
        ScriptedPrompts prompts;
        QTemporaryDir drive; // an empty system drive where a line names none: nothing to scan
        const QByteArray lines(c.lines);
        WriteSettingsFile(lines.contains("SystemDrive") ? lines : "SystemDrive=" + QFile::encodeName(drive.path()) + "\n" + lines);
        for (const char* start : {"first start", "second start"}) {
            SCOPED_TRACE(start);
            CMavrinSarvellApp app;
            ASSERT_TRUE(app.InitInstance({QStringLiteral("mavrin-oe")}));
            EXPECT_EQ(c.read(), c.expected);
            EXPECT_EQ(app.ExitInstance(0), 0);
        }
        EXPECT_EQ(c.read(), c.expected);
        EXPECT_TRUE(prompts.shown.empty());
        // What the program wrote, QSettings reads as the same text.
        QSettings written;
        for (const QString& key : TextSettingKeys()) {
            SCOPED_TRACE(key.toStdString());
            EXPECT_EQ(written.value(key).toString(), SettingFileText(written.fileName(), key).value_or(QString()));
        }
    }
}

} // namespace
