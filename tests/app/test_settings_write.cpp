// The program's writes to its settings file on a disk that is full or nearly so: every key keeps
// its value, a change that cannot be written is told once, and a write that changes nothing
// writes nothing.
#include "app/AppSettings.h"
#include "app/FrameSettings.h"
#include "app/SettingsWrite.h"
#include "engine/dbx/TempFiles.h"

#include "ScopedSettings.h"
#include "ScriptedPrompts.h"
#include "TmpfsMount.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace {

constexpr int kStoredLook = 32838;

// A settings file as a user writes it by hand, about 5.5 KB: 80 keys in [General] besides the
// store and the system drive, and the home page; spaces around '=', which QSettings would not
// write.
QByteArray HandWrittenSettings()
{
    QByteArray lines = "[General]\nApplicationLook = " + QByteArray::number(kStoredLook) + "\n"
                     + "StoreRoot = /home/user/Mail store\nSystemDrive = /mnt/old disk\n";
    for (int i = 1; i < 80; ++i)
        lines += "Folder" + QByteArray::number(i) + " = /home/user/Documents/Outlook Express/Identity " + QByteArray::number(i)
               + ", old archive\n";
    return lines + "[Settings]\nHomePage = https://mavrin.example/home\n";
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every key of the settings file `bytes` with its value, as a QSettings that never read it reads.
QVariantMap ReadKeys(const QByteArray& bytes)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("read.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return {};
    QVariantMap keys;
    const QSettings settings(file.fileName(), QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        keys.insert(key, settings.value(key));
    return keys;
}

// One of the program's writes and the keys it changes, with their values as read back.
struct Write
{
    const char* name;
    std::function<void()> write;
    QVariantMap change;
};

void ExpectKeys(const QVariantMap& keys, const QVariantMap& expected)
{
    EXPECT_EQ(keys.keys(), expected.keys());
    if (keys.keys() != expected.keys())
        return;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_TRUE(keys.value(it.key()) == it.value()) << it.key().toStdString() << " = " << keys.value(it.key()).toString().toStdString();
}

TEST(SettingsWrite, AFullDiskKeepsEveryKeyAndTellsOnce)
{
    const QString inbox = QStringLiteral("/home/user/Inbox.dbx");
    const Write writes[] = {
        {"same look", [] { SetAppLookSetting(kStoredLook); }, {}},
        {"new look", [] { SetAppLookSetting(32840); }, {{"ApplicationLook", QStringLiteral("32840")}}},
        {"window", [] { SetWindowStateSettings("geometry", "state"); },
         {{"Settings/Geometry", QByteArray("geometry")}, {"Settings/State", QByteArray("state")}}},
        {"recent file", [&] { AddRecentFile(inbox); }, {{"Recent File List/File1", inbox}}},
    };
    struct Level
    {
        const char* name;
        bool temporary;  // the small disk holds the private temporary folder, not the settings
        qint64 free;     // bytes left free on it, -1: the disk as it is
        bool mustRefuse; // too little for the new file beside the old
    };
    // In the temporary folder: too little for a copy of the file, for QSettings' lock beside a
    // copy, and for more than the first 4 KiB that QSettings writes of it.
    const Level levels[] = {
        {"nothing free", false, 0, true},       {"4 KiB free", false, 4 << 10, true},
        {"8 KiB free", false, 8 << 10, true},   {"12 KiB free", false, 12 << 10, false},
        {"plenty free", false, -1, false},      {"temporary folder, 4 KiB free", true, 4 << 10, false},
        {"temporary folder, 12 KiB free", true, 12 << 10, false}, {"temporary folder, 16 KiB free", true, 16 << 10, false},
    };
    for (const Level& level : levels) {
        SCOPED_TRACE(level.name);
        TmpfsMount disk(64 << 10, level.temporary ? DbxTempDir() : QString());
        if (!disk.IsMounted())
            GTEST_SKIP() << disk.Error().toStdString();
        ScopedSettings settings(level.temporary ? QString() : disk.Path());
        ScriptedPrompts prompts;
        ForgetSettingsWriteFailure();
        const QString path = QSettings().fileName();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(HandWrittenSettings()), HandWrittenSettings().size());
        }
        ASSERT_TRUE(level.free < 0 || disk.LeaveFree(level.free));
        bool refused = false;
        for (const Write& write : writes) {
            SCOPED_TRACE(write.name);
            const QByteArray before = FileBytes(path);
            write.write();
            const QByteArray after = FileBytes(path);
            if (after == before) {
                refused = refused || !write.change.isEmpty();
            } else {
                QVariantMap expected = ReadKeys(before);
                for (auto it = write.change.begin(); it != write.change.end(); ++it)
                    expected.insert(it.key(), it.value());
                ExpectKeys(ReadKeys(after), expected);
            }
            // Told at once where a change could not be written, and never more than once.
            EXPECT_EQ(prompts.Messages().size(), refused ? 1 : 0);
        }
        EXPECT_TRUE(refused || !level.mustRefuse);
        if (refused && !level.temporary) {
            EXPECT_EQ(prompts.Messages().value(0),
                      QStringLiteral("The settings could not be saved in %1: %2. The settings saved before are kept.")
                          .arg(path, QString::fromLocal8Bit(std::strerror(ENOSPC))));
        }
        EXPECT_EQ(StoreRootSetting(), "/home/user/Mail store");
        EXPECT_EQ(SystemDriveSetting(), "/mnt/old disk");
        EXPECT_EQ(HomePageSetting(), "https://mavrin.example/home");
        // No lock, no new file that did not take the old one's place, and no copy is left.
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QFileInfo(path).fileName()});
        const QString copies = QStringLiteral("settings%1-*").arg(QCoreApplication::applicationPid());
        EXPECT_EQ(QDir(DbxTempDir()).entryList({copies}, QDir::Files), QStringList());
    }
}

// QSettings reads a file anew only when its size or its modification time in milliseconds has
// changed: each write of the same size must leave a later time, even where the old file's time is
// ahead of the clock, so that a read right after it reads what it wrote.
TEST(SettingsWrite, AReadRightAfterAWriteReadsIt)
{
    ScopedSettings settings;
    ASSERT_TRUE(settings.isValid());
    settings.Set(QStringLiteral("ApplicationLook"), kStoredLook);
    const QString path = QSettings().fileName();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(3600), QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(AppLookSetting(), kStoredLook);
    for (const int look : {32840, 32841, 32840, 32841}) {
        SCOPED_TRACE(look);
        const QDateTime before = QFileInfo(path).lastModified();
        SetAppLookSetting(look);
        EXPECT_EQ(AppLookSetting(), look);
        EXPECT_GT(QFileInfo(path).lastModified().toMSecsSinceEpoch(), before.toMSecsSinceEpoch());
    }
}

} // namespace
