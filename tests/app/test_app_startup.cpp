// Start-up of the application object: single instance, command line, the maximised window and
// the automatic Open posted to it.
#include "ScopedSettings.h"
#include "KilledCopy.h"
#include "QStringPrinter.h"
#include "ScriptedPrompts.h"
#include "SpecialFiles.h"
#include "TmpfsMount.h"
#include "app/FrameSettings.h"
#include "app/InstanceLock.h"
#include "app/MainFrame.h"
#include "app/MavrinSarvellApp.h"
#include "engine/dbx/TempFiles.h"
#include "platform/window/WindowMessages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kAnotherInstance = QStringLiteral("Another instance of program is running");

// Notes each UM_AUTO_OPEN with the window's state at that moment.
struct AutoOpenWatch : QObject
{
    int count = 0;
    bool shownMaximised = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Type(UM_AUTO_OPEN)) {
            auto* w = static_cast<QWidget*>(watched);
            ++count;
            shownMaximised = w->isVisible() && (w->windowState() & Qt::WindowMaximized);
        }
        return false;
    }
};

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_settings.isValid());
        m_settings.Set(QStringLiteral("SystemDrive"), m_drive.path());
        QFile::remove(InstanceLockPath());
    }
    void TearDown() override { QCoreApplication::processEvents(); }

    static QStringList Args(QStringList more = {}) { return QStringList{QStringLiteral("mavrin-oe")} + more; }

    ScopedSettings m_settings;
    QTemporaryDir m_drive;
    ScriptedPrompts m_prompts;
};

// A lock file in QLockFile's format: process id, program name, host name.
QByteArray LockContent(qint64 pid, const QByteArray& program)
{
    return QByteArray::number(pid) + "\n" + program + "\n" + QSysInfo::machineHostName().toUtf8() + "\n";
}

qint64 EndedProcessId()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    return pid > 0 && ::waitpid(pid, nullptr, 0) == pid ? pid : -1;
}

// The process the lock file names, or 0.
qint64 LockOwner(const QString& path)
{
    qint64 pid = 0;
    QString host;
    QString program;
    return QLockFile(path).getLockInfo(&pid, &host, &program) ? pid : 0;
}

// Dates the file's modification time `seconds` back (ahead when negative).
bool SetAge(const QString& path, int seconds)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {now, {now.tv_sec - seconds, now.tv_nsec}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// A folder in which a file, once sealed, cannot be removed: a tmpfs made read-only for root
// (who may remove anything else), a folder without write permission for any other user.
class SealedFolder
{
public:
    // False for root where no tmpfs can be mounted.
    bool IsValid() const { return m_mount.IsMounted() || (::getuid() != 0 && m_plain.isValid()); }
    QString Path() const { return m_mount.IsMounted() ? m_mount.Path() : m_plain.path(); }
    QString Error() const { return m_mount.Error(); }
    bool Seal()
    {
        if (m_mount.IsMounted())
            return m_mount.RemountReadOnly();
        m_chmodded = ::chmod(QFile::encodeName(m_plain.path()).constData(), 0555) == 0;
        return m_chmodded;
    }
    ~SealedFolder()
    {
        if (m_chmodded)
            ::chmod(QFile::encodeName(m_plain.path()).constData(), 0700);
    }

private:
    TmpfsMount m_mount{1 << 20};
    QTemporaryDir m_plain;
    bool m_chmodded = false;
};

// What the process wrote to `channel` up to and with `text`; what came until a 30 s deadline
// when that never came.
QByteArray ReadUntil(QProcess& process, QProcess::ProcessChannel channel, const QByteArray& text)
{
    process.setReadChannel(channel);
    QByteArray got;
    const QDeadlineTimer deadline(30000);
    while (!got.contains(text) && process.waitForReadyRead(int(deadline.remainingTime())))
        got += process.readAll();
    return got;
}

} // namespace

TEST_F(StartupTest, ShowsTheWindowMaximisedThenRunsOpenFromTheQueue)
{
    CMavrinSarvellApp app;
    ASSERT_TRUE(app.InitInstance(Args()));
    ASSERT_NE(app.MainFrame(), nullptr);
    EXPECT_TRUE(app.MainFrame()->isVisible());
    EXPECT_TRUE(app.MainFrame()->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(app.ExitCode(), 0);
    // Posted, not sent: nothing ran Open during start-up.
    EXPECT_TRUE(m_prompts.shown.empty());
    AutoOpenWatch watch;
    app.MainFrame()->installEventFilter(&watch);
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.count, 1);
    EXPECT_TRUE(watch.shownMaximised);
    ASSERT_EQ(m_prompts.shown.size(), 1u);
    EXPECT_EQ(m_prompts.shown[0].kind, QStringLiteral("open"));
    EXPECT_EQ(app.ExitInstance(0), 0);
}

TEST_F(StartupTest, ASecondStartEndsWithItsMessageAndTheFirstRunsOn)
{
    CMavrinSarvellApp first;
    ASSERT_TRUE(first.InitInstance(Args()));
    {
        CMavrinSarvellApp second;
        EXPECT_FALSE(second.InitInstance(Args()));
        EXPECT_EQ(second.MainFrame(), nullptr);
        EXPECT_NE(second.ExitCode(), 0);
    }
    EXPECT_EQ(m_prompts.Messages(), QStringList{kAnotherInstance});
    EXPECT_TRUE(first.MainFrame()->isVisible());
    EXPECT_EQ(MainWindowReceiver(), first.MainFrame());
}

TEST_F(StartupTest, TheLockGoesWithTheInstance)
{
    {
        CMavrinSarvellApp first;
        ASSERT_TRUE(first.InitInstance(Args()));
    }
    CMavrinSarvellApp next;
    EXPECT_TRUE(next.InitInstance(Args()));
    EXPECT_TRUE(m_prompts.Messages().isEmpty());
}

TEST_F(StartupTest, OnlyALockOfALiveProcessStopsTheStart)
{
    // A live process of another program, standing in for a running instance.
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const qint64 ended = EndedProcessId();
    ASSERT_GT(ended, 0);

    constexpr int kMinute = 60;
    struct Case
    {
        const char* label;
        std::optional<QByteArray> content; // none: no lock file
        int ageSeconds;                    // of the file's modification time; negative: ahead
        bool heldOpen;                     // a starting instance has it open and locked
        bool sealedFolder;                 // it lies where it cannot be removed
        bool started;
    };
    const QByteArray garbage("\x01\xfe not a lock\n\n");
    const Case cases[] = {
        {"no lock file", std::nullopt, 0, false, false, true},
        // An instance that has just made its file and not yet locked it leaves it like this.
        {"empty, just made", QByteArray(), 0, false, false, false},
        {"garbage, just made", garbage, 0, false, false, false},
        // Left by a start that crashed while it wrote it.
        {"empty, a minute old", QByteArray(), kMinute, false, false, true},
        {"garbage, a minute old", garbage, kMinute, false, false, true},
        {"empty, dated an hour ahead", QByteArray(), -60 * kMinute, false, false, true},
        {"process ended", LockContent(ended, "mavrin-oe"), 0, false, false, true},
        {"process id taken by another program", LockContent(sleeper.processId(), "mavrin-oe"), 0, false, false, true},
        {"live process", LockContent(sleeper.processId(), "sleep"), kMinute, false, false, false},
        {"empty, a minute old, held by a starting instance", QByteArray(), kMinute, true, false, false},
        {"empty, a minute old, cannot be removed", QByteArray(), kMinute, false, true, false},
    };
    const QByteArray tempDir = qgetenv("TMPDIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_prompts.shown.clear();
        std::optional<SealedFolder> sealed;
        if (c.sealedFolder) {
            sealed.emplace();
            if (!sealed->IsValid()) {
                std::cout << "[   NOTE   ] " << c.label << ": not made here, " << sealed->Error().toStdString() << "\n";
                continue;
            }
            qputenv("TMPDIR", QFile::encodeName(sealed->Path()));
        }
        const auto restoreTemp = qScopeGuard([&] { qputenv("TMPDIR", tempDir); });
        const QString path = InstanceLockPath();
        QFile::remove(path);
        QFile lock(path);
        if (c.content) {
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            ASSERT_EQ(lock.write(*c.content), c.content->size());
            ASSERT_TRUE(lock.flush());
            ASSERT_TRUE(SetAge(path, c.ageSeconds));
            if (c.heldOpen)
                ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
            else
                lock.close();
        }
        if (sealed) {
            ASSERT_TRUE(sealed->Seal());
        }
        {
            CMavrinSarvellApp app;
            EXPECT_EQ(app.InitInstance(Args()), c.started);
            EXPECT_EQ(app.MainFrame() != nullptr, c.started);
            EXPECT_EQ(m_prompts.Messages(), c.started ? QStringList() : QStringList{kAnotherInstance});
            if (c.started) {
                EXPECT_EQ(LockOwner(path), QCoreApplication::applicationPid()) << "the start holds the lock";
            }
        }
        if (!c.started) {
            // A refused start leaves the running instance's lock as it was.
            QFile kept(path);
            EXPECT_TRUE(kept.open(QIODevice::ReadOnly)) << "the lock is gone";
            EXPECT_EQ(kept.readAll(), *c.content);
        }
        lock.close();
    }
}

TEST(StartupRace, OfTwoStartsAtOnceExactlyOneRuns)
{
    // Both starts share a temporary folder of their own; the first is stopped after it made its
    // lock file and before it locked it, and the second starts in that moment.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    QProcessEnvironment held = env;
    held.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DBX_FLOCK_HOLD_SHIM));
    const QString lockPath = QDir(temp.path()).filePath(QFileInfo(InstanceLockPath()).fileName());
    held.insert(QStringLiteral("FLOCK_HOLD_NAME"), QFileInfo(lockPath).fileName());

    QProcess first;
    first.setProcessEnvironment(held);
    first.start(QStringLiteral(DBX_INSTANCE_PROBE));
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(ReadUntil(first, QProcess::StandardError, "held\n").contains("held\n"))
        << "the first start did not reach its lock";
    EXPECT_EQ(QFileInfo(lockPath).size(), 0) << "made, not yet written";

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(DBX_INSTANCE_PROBE));
    ASSERT_TRUE(second.waitForStarted());
    const QByteArray secondSays = ReadUntil(second, QProcess::StandardOutput, "\n");
    first.write("\n"); // the first goes on and locks its file
    const QByteArray firstSays = ReadUntil(first, QProcess::StandardOutput, "\n");

    EXPECT_EQ(firstSays.toStdString(), "runs\n");
    EXPECT_EQ(secondSays.toStdString(), "refused\n");
    EXPECT_EQ(LockOwner(lockPath), first.processId());
    for (QProcess* start : {&first, &second}) {
        start->closeWriteChannel();
        EXPECT_TRUE(start->waitForFinished(30000));
    }
}

TEST_F(StartupTest, ALockOfAnotherUserDoesNotStopTheStart)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    QLockFile held(InstanceLockPath());
    ASSERT_TRUE(held.tryLock(0));
    ASSERT_EQ(::chown(QFile::encodeName(InstanceLockPath()).constData(), 65534, 65534), 0);
    CMavrinSarvellApp app;
    EXPECT_TRUE(app.InitInstance(Args()));
    EXPECT_TRUE(m_prompts.Messages().isEmpty());
}

TEST_F(StartupTest, AFileOnTheCommandLineBecomesTheEmptyDocument)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Inbox.dbx"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not read");
    f.close();
    CMavrinSarvellApp app;
    ASSERT_TRUE(app.InitInstance(Args({file})));
    EXPECT_EQ(app.DocumentPath(), file);
    EXPECT_EQ(RecentFilesSetting().value(0), file);
    // Nothing is listed; the chooser still opens.
    EXPECT_TRUE(app.MainFrame()->m_strListedFile.isEmpty());
    EXPECT_FALSE(g_bListHasRows);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_prompts.shown.size(), 1u);
    EXPECT_EQ(m_prompts.shown[0].kind, QStringLiteral("open"));
}

TEST_F(StartupTest, AFileThatCannotBeOpenedEndsTheStart)
{
    CMavrinSarvellApp app;
    EXPECT_FALSE(app.InitInstance(Args({m_drive.filePath(QStringLiteral("missing.dbx"))})));
    EXPECT_EQ(app.MainFrame(), nullptr);
    EXPECT_EQ(m_prompts.Messages(), QStringList{QStringLiteral("Failed to open document.")});
    EXPECT_TRUE(RecentFilesSetting().isEmpty());
}

TEST_F(StartupTest, OnlyARegularFileOnTheCommandLineOpensAndNothingWaits)
{
    int n = 0;
    for (const specialfiles::KindCase& c : specialfiles::AllKinds()) {
        SCOPED_TRACE(c.label);
        m_prompts.shown.clear();
        const bool regular = c.kind == specialfiles::Kind::Regular;
        const QString path = m_drive.filePath(QStringLiteral("f%1.dbx").arg(n++));
        QString fifo;
        ASSERT_TRUE(specialfiles::Make(c.kind, path, "not read", fifo));
        specialfiles::FifoHangGuard guard(fifo);
        CMavrinSarvellApp app;
        EXPECT_EQ(app.InitInstance(Args({path})), regular);
        EXPECT_FALSE(guard.Fired()) << "the start waited for a writer";
        EXPECT_EQ(app.MainFrame() != nullptr, regular);
        EXPECT_EQ(m_prompts.Messages(), regular ? QStringList() : QStringList{QStringLiteral("Failed to open document.")});
    }
}

TEST_F(StartupTest, AStartRemovesWhatKilledRunsLeft)
{
    const QString message = m_drive.filePath(QStringLiteral("dd.eml"));
    ASSERT_TRUE(QFile(message).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir(m_drive.path()).mkdir(QStringLiteral("out")));
    const qint64 killed = CopyKilledBeforeRename(message, m_drive.filePath(QStringLiteral("out/0.eml")));
    ASSERT_GT(killed, 0);
    const QString partial = m_drive.filePath(QStringLiteral("out/") + PartialCopyName(QStringLiteral("0.eml"), killed));
    const QString endedPart = DbxTempDir() + QStringLiteral("part%1-5.eml").arg(killed);
    const QString livePart = DbxTempDir() + QStringLiteral("part%1-6.eml").arg(QCoreApplication::applicationPid());
    for (const QString& path : {partial, endedPart, livePart})
        ASSERT_TRUE(QFile(path).open(QIODevice::ReadWrite)) << path.toStdString();

    CMavrinSarvellApp app;
    ASSERT_TRUE(app.InitInstance(Args()));
    EXPECT_FALSE(QFile::exists(partial));
    EXPECT_FALSE(QFile::exists(endedPart));
    EXPECT_TRUE(QFile::exists(livePart));
    QFile::remove(livePart);
}

TEST_F(StartupTest, StandardOptions)
{
    struct Case { QStringList args; int exitCode; };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0},
        {{QStringLiteral("--version")}, 0},
        {{QStringLiteral("--no-such-option")}, 1},
        {{QStringLiteral("a.dbx"), QStringLiteral("b.dbx")}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        CMavrinSarvellApp app;
        EXPECT_FALSE(app.InitInstance(Args(c.args)));
        EXPECT_EQ(app.ExitCode(), c.exitCode);
        EXPECT_EQ(app.MainFrame(), nullptr);
    }
    EXPECT_TRUE(m_prompts.shown.empty());
}

TEST_F(StartupTest, RecentFilesKeepFourNewestFirst)
{
    for (const char* name : {"a", "b", "c", "d", "e", "c"})
        AddRecentFile(QString::fromLatin1(name));
    EXPECT_EQ(RecentFilesSetting(), (QStringList{"c", "e", "d", "b"}));
}
