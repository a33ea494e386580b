// Start-up of the application object: single instance, command line, the maximised window and
// the automatic Open posted to it.
#include "ScopedSettings.h"
#include "ScriptedPrompts.h"
#include "app/FrameSettings.h"
#include "app/MainFrame.h"
#include "app/MavrinSarvellApp.h"
#include "platform/window/WindowMessages.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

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

TEST_F(StartupTest, AStaleLockDoesNotStopTheStart)
{
    // The lock of a process that has ended.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    QFile lock(InstanceLockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + "\nmavrin-oe\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    CMavrinSarvellApp app;
    EXPECT_TRUE(app.InitInstance(Args()));
    EXPECT_TRUE(m_prompts.Messages().isEmpty());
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
