// Start-up of the application object: single instance, command line, the maximised window and
// the automatic Open posted to it.
#include "ScopedSettings.h"
#include "KilledCopy.h"
#include "QStringPrinter.h"
#include "ScriptedPrompts.h"
#include "SpecialFiles.h"
#include "app/FrameSettings.h"
#include "app/MainFrame.h"
#include "app/MavrinSarvellApp.h"
#include "engine/dbx/TempFiles.h"
#include "platform/window/WindowMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <sys/file.h>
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

    struct Case
    {
        const char* label;
        std::optional<QByteArray> content; // none: no lock file
        bool heldOpen;                     // a starting instance has it open and locked
        bool started;
    };
    const Case cases[] = {
        {"no lock file", std::nullopt, false, true},
        {"empty", QByteArray(), false, true},
        {"garbage", QByteArray("\x01\xfe not a lock\n\n"), false, true},
        {"process ended", LockContent(ended, "mavrin-oe"), false, true},
        {"process id taken by another program", LockContent(sleeper.processId(), "mavrin-oe"), false, true},
        {"live process", LockContent(sleeper.processId(), "sleep"), false, false},
        {"empty, held by a starting instance", QByteArray(), true, false},
    };
    const QString path = InstanceLockPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_prompts.shown.clear();
        QFile::remove(path);
        QFile lock(path);
        if (c.content) {
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            ASSERT_EQ(lock.write(*c.content), c.content->size());
            ASSERT_TRUE(lock.flush());
            if (c.heldOpen)
                ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
            else
                lock.close();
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
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), *c.content);
        }
        lock.close();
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
