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
#include "engine/dbx/UniqueFd.h"
#include "platform/window/WindowMessages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The refusal text a second start shows; tests compare the scripted prompts' messages with it
// exactly, so any change to the wording must be made here as well.
const QString kAnotherInstance = QStringLiteral("Another instance of program is running");

// Notes each UM_AUTO_OPEN with the window's state at that moment.
struct AutoOpenWatch : QObject
{
    // How many UM_AUTO_OPEN events reached the watched window.
    int count = 0;
    bool shownMaximised = false;
    // Returns false so the event still reaches the window and Open runs. The cast is sound because
    // the filter is only installed on the main frame.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Type(UM_AUTO_OPEN)) {
            auto* w = static_cast<QWidget*>(watched);
            ++count;
            // Holds the state at the latest UM_AUTO_OPEN, so with a count of one it describes the
            // window exactly when Open was run.
            shownMaximised = w->isVisible() && (w->windowState() & Qt::WindowMaximized);
        }
        return false;
    }
};

// Each test gets private settings, a SystemDrive pointing at an empty temporary folder, and
// scripted prompts, so a start never scans or changes anything real.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_settings.isValid());
        m_settings.Set(QStringLiteral("SystemDrive"), m_drive.path());
        // Removes the lock file so that a file left by an earlier test, or by a run that was
        // killed, does not decide this start.
        QFile::remove(InstanceLockPath());
    }
    // Delivers events still queued while the fixture's settings folder and prompts exist.
    void TearDown() override { QCoreApplication::processEvents(); }

    // The first element stands in for argv[0]; for example, Args({"a.dbx"}) gives {"mavrin-oe",
    // "a.dbx"}.
    static QStringList Args(QStringList more = {}) { return QStringList{QStringLiteral("mavrin-oe")} + more; }

    ScopedSettings m_settings;
    QTemporaryDir m_drive;
    ScriptedPrompts m_prompts;
};

// A lock file as QLockFile writes one: process id, program name, host name.
QByteArray LockContent(qint64 pid, const QByteArray& program, const QByteArray& host)
{
    // For example, pid 1234 on host "box" gives "1234\nmavrin-oe\nbox\n".
    return QByteArray::number(pid) + "\n" + program + "\n" + host + "\n";
}

// Whether a process holds the lock file locked (this one through another descriptor counts).
bool LockIsHeld(const QString& path)
{
    // A missing or unreadable file fails the open, and the function then answers false.
    const CUniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    // flock locks belong to the open file description. A fresh descriptor therefore fails with
    // EWOULDBLOCK even when this same process holds the lock through another descriptor. A
    // successful try means nobody held the lock.
    return fd.IsValid() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Dates the file's modification time `seconds` back.
bool SetAge(const QString& path, int seconds)
{
    // times[0] is the access time, left at now; times[1] is the modification time. For example,
    // seconds = 3600 dates the file an hour back.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {now, {now.tv_sec - seconds, now.tv_nsec}};
    // With flags 0, a symbolic link is followed and its target is dated.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool SetMode(const QString& path, mode_t mode)
{
    // True only when chmod succeeded; callers assert on it or fold it into their own result.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Sets an environment variable (unsets it for a null value) for the life of the object.
class ScopedEnv
{
public:
    // Records both the old value and whether the variable was set, so a variable that was set but
    // empty comes back set and empty, not unset. Only the pointer to `name` is kept, so it must
    // outlive the object; string literals do.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_was(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Runs in reverse order of construction, so nested ScopedEnv objects for one name unwind
    // correctly.
    ~ScopedEnv()
    {
        if (m_wasSet)
            qputenv(m_name, m_was);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly after a later ScopedEnv had
    // changed it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    QByteArray m_was;
    bool m_wasSet;
};

// The lock of the starts whose runtime folder is `runtime`.
QString InstanceLockPathWith(const QString& runtime)
{
    // The variable is back to its former value when the function returns, so only the computed
    // path is affected.
    const ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    return InstanceLockPath();
}

// A private folder where nothing can be made: a tmpfs made read-only for root (who may write
// anywhere else), a folder without write permission for any other user.
class SealedFolder
{
public:
    // The tmpfs root is made private first, so only this user can reach it even before it is
    // sealed.
    SealedFolder()
    {
        if (m_mount.IsMounted())
            SetMode(m_mount.Path(), 0700);
    }
    // False for root where no tmpfs can be mounted.
    bool IsValid() const { return m_mount.IsMounted() || (::getuid() != 0 && m_plain.isValid()); }
    // Both the path and the sealing follow the mount whenever it exists; the plain folder is only
    // the fallback.
    QString Path() const { return m_mount.IsMounted() ? m_mount.Path() : m_plain.path(); }
    // Only the mount can fail in a way worth reporting; the text is printed when a case is
    // skipped.
    QString Error() const { return m_mount.Error(); }
    // Root ignores permission bits, so the read-only remount is the only thing that stops root
    // from writing. For other users, removing the write bits is enough.
    bool Seal()
    {
        if (m_mount.IsMounted())
            return m_mount.RemountReadOnly();
        // Remembered so the destructor gives the write bit back.
        m_chmodded = SetMode(m_plain.path(), 0500);
        return m_chmodded;
    }
    // The destructor body runs before the members are destroyed, so the folder is writable again
    // before m_plain removes it.
    ~SealedFolder()
    {
        if (m_chmodded)
            SetMode(m_plain.path(), 0700);
    }

private:
    // The mount is attempted at construction; IsMounted() tells whether it worked, and this
    // commonly fails without root.
    TmpfsMount m_mount{1 << 20};
    QTemporaryDir m_plain;
    bool m_chmodded = false;
};

// Whether a row that needs root is skipped here, with a note that says so.
bool SkippedWithoutRoot(const char* label, bool needsRoot)
{
    // Skips nothing when the row needs no root or when the test runs as root. The note imitates
    // gtest's own output so it stands out in the log.
    if (!needsRoot || ::getuid() == 0)
        return false;
    std::cout << "[   NOTE   ] " << label << ": needs root\n";
    return true;
}

// What the process wrote to `channel` up to and with `text`; what came until a 30 s deadline
// when that never came.
QByteArray ReadUntil(QProcess& process, QProcess::ProcessChannel channel, const QByteArray& text)
{
    // Later reads take only this channel; data from the other channel stays buffered for a later
    // call.
    process.setReadChannel(channel);
    QByteArray got = process.readAll(); // what came while another channel was read
    // A single 30 s budget for the whole loop, not for each wait, so a process that trickles
    // output cannot stretch the wait.
    const QDeadlineTimer deadline(30000);
    // Stops once `text` has arrived or once waitForReadyRead fails: the deadline passed or the
    // process ended. The result may run past `text`, and callers compare the whole of it.
    while (!got.contains(text) && process.waitForReadyRead(int(deadline.remainingTime())))
        got += process.readAll();
    return got;
}

} // namespace

// Checks that start-up shows the window maximised, and that Open only runs from the event queue
// afterwards.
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
    // The filter is installed after InitInstance and before the queue is processed, so it sees
    // only the posted event; a count of 1 shows it was posted exactly once.
    AutoOpenWatch watch;
    app.MainFrame()->installEventFilter(&watch);
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.count, 1);
    EXPECT_TRUE(watch.shownMaximised);
    // The single "open" prompt is the chooser that Open shows, delivered through the posted event.
    ASSERT_EQ(m_prompts.shown.size(), 1u);
    EXPECT_EQ(m_prompts.shown[0].kind, QStringLiteral("open"));
    // ExitInstance hands back the code it was given.
    EXPECT_EQ(app.ExitInstance(0), 0);
}

// The first start still holds the lock, so the second must refuse without taking over anything of
// the first.
TEST_F(StartupTest, ASecondStartEndsWithItsMessageAndTheFirstRunsOn)
{
    CMavrinSarvellApp first;
    ASSERT_TRUE(first.InitInstance(Args()));
    {
        CMavrinSarvellApp second;
        EXPECT_FALSE(second.InitInstance(Args()));
        EXPECT_EQ(second.MainFrame(), nullptr);
        // A refused start reports failure through a non-zero exit code.
        EXPECT_NE(second.ExitCode(), 0);
    }
    // Read after the second app is gone: the refusal was shown exactly once and nothing more was
    // asked.
    EXPECT_EQ(m_prompts.Messages(), QStringList{kAnotherInstance});
    EXPECT_TRUE(first.MainFrame()->isVisible());
    // The second start did not become the receiver of window messages.
    EXPECT_EQ(MainWindowReceiver(), first.MainFrame());
}

// Destroying the first app releases its lock, so a later start runs without a message.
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

TEST_F(StartupTest, OnlyALockThatAProcessHoldsStopsTheStart)
{
    // This test's own pid names a process that is alive, so a check based on file content would
    // take the lock as live. The start must still run, because only a held flock counts.
    const qint64 pid = QCoreApplication::applicationPid();
    const QByteArray here = LockContent(pid, "mavrin-oe", QSysInfo::machineHostName().toUtf8());
    // A clone whose machine id was made anew, or a home folder shared between machines.
    const QByteArray elsewhere = LockContent(pid, "mavrin-oe", "another-machine");
    // Bytes that parse as no pid at all.
    const QByteArray garbage("\x01\xfe not a lock\n\n");
    struct Case
    {
        const char* label;
        std::optional<QByteArray> content; // none: no lock file
        mode_t mode;                       // of the lock file, an hour old
        bool held;                         // a running instance (this test) holds it
        bool started;
    };
    // Only the held rows refuse, whatever the content, mode or age of the file.
    const Case cases[] = {
        {"no lock file", std::nullopt, 0600, false, true},
        {"empty, as a start leaves it before it locks it", QByteArray(), 0600, false, true},
        {"garbage", garbage, 0600, false, true},
        {"names a live process of this program", here, 0600, false, true},
        {"names another machine", elsewhere, 0600, false, true},
        {"empty, mode 000", QByteArray(), 0, false, true},
        {"held", QByteArray(), 0600, true, false},
        {"held, mode 000", QByteArray(), 0, true, false},
        {"held, names another machine", elsewhere, 0600, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_prompts.shown.clear();
        const QString path = InstanceLockPath();
        QFile::remove(path);
        // Stays invalid unless the row holds the lock. When it does hold, it lives to the end of
        // this iteration, past the app's scope.
        CUniqueFd holder;
        if (c.content) {
            QFile lock(path);
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            ASSERT_EQ(lock.write(*c.content), c.content->size());
            lock.close();
            // An hour old, so a start cannot treat the file as too fresh to judge.
            ASSERT_TRUE(SetAge(path, 3600));
            if (c.held) {
                // Read-only is enough for flock.
                holder = CUniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
            }
            // The mode is changed after the holder opened the file, so mode 000 does not stop the
            // test from holding it.
            ASSERT_TRUE(SetMode(path, c.mode));
        }
        {
            CMavrinSarvellApp app;
            EXPECT_EQ(app.InitInstance(Args()), c.started);
            EXPECT_EQ(app.MainFrame() != nullptr, c.started);
            EXPECT_EQ(m_prompts.Messages(), c.started ? QStringList() : QStringList{kAnotherInstance});
            // While the app lives, the lock is held either by the start itself or by the test's
            // holder.
            EXPECT_TRUE(LockIsHeld(path)) << "by the start or by the running instance";
        }
        // After the app is gone only the test's holder may still hold it; a start that ran has let
        // go.
        EXPECT_EQ(LockIsHeld(path), c.held) << "a start lets go of its lock when it ends";
        if (c.held) {
            QFile kept(path);
            EXPECT_TRUE(kept.open(QIODevice::ReadOnly));
            // The refused start neither truncated nor rewrote the running instance's file.
            EXPECT_EQ(kept.readAll(), *c.content) << "a refused start leaves the running instance's lock as it was";
        }
    }
}

TEST_F(StartupTest, TheLockIsInTheUsersOwnRuntimeFolderElseInTheSettingsFolder)
{
    // XDG_CONFIG_HOME points at a private folder, so the settings-folder lock is computed under it
    // and never touches the real settings.
    QTemporaryDir config;
    const ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString settingsLock = InstanceLockPathWith({});
    const QString settingsFolder = QFileInfo(settingsLock).path();
    // Guards the later checks: removing settingsFolder must only ever remove something under the
    // temporary config folder.
    ASSERT_TRUE(settingsFolder.startsWith(config.path() + QLatin1Char('/'))) << settingsFolder.toStdString();
    struct Case
    {
        const char* label;
        bool needsRoot;
        // Makes the runtime folder in `scratch` and names it; null: none is named.
        std::function<QByteArray(const QString& scratch)> runtime;
        bool inRuntime; // else in the settings folder
        mode_t settingsFolderMode; // of the settings' lock folder made beforehand; 0: none
    };
    // Makes scratch/run with `mode` and returns its encoded path, or "/failed", which the
    // assertion below rejects before the variable is set.
    const auto made = [](mode_t mode) {
        return [mode](const QString& scratch) {
            const QString folder = scratch + QStringLiteral("/run");
            return QDir().mkdir(folder) && SetMode(folder, mode) ? QFile::encodeName(folder) : QByteArray("/failed");
        };
    };
    // Only the first row may use the runtime folder. Every other runtime folder, whether unnamed,
    // missing, open to others, relative, a link or someone else's, sends the lock to the settings
    // folder.
    const Case cases[] = {
        {"the user's runtime folder", false, made(0700), true, 0},
        {"no runtime folder named", false, nullptr, false, 0},
        {"no runtime folder named, the lock's folder left open to others", false, nullptr, false, 0777},
        {"a runtime folder that does not exist", false,
         [](const QString& scratch) { return QFile::encodeName(scratch + QStringLiteral("/missing")); }, false, 0},
        {"a runtime folder open to others", false, made(0777), false, 0},
        {"a relative runtime folder", false, [](const QString&) { return QByteArray("run"); }, false, 0},
        {"a link to a private folder", false,
         [](const QString& scratch) {
             // The link is made beside scratch, as "<scratch>-link", pointing at the private
             // scratch folder.
             return QFile::link(scratch, scratch + QStringLiteral("-link")) ? QFile::encodeName(scratch + QStringLiteral("-link"))
                                                                            : QByteArray("/failed");
         },
         false, 0},
        {"another user's runtime folder", true,
         [&made](const QString& scratch) {
             // The folder is made private, then given to another owner; chown needs root, which is
             // why this row needs it.
             const QByteArray folder = made(0700)(scratch);
             return ::chown(folder.constData(), 65534, 65534) == 0 ? folder : QByteArray("/failed");
         },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (SkippedWithoutRoot(c.label, c.needsRoot))
            continue;
        m_prompts.shown.clear();
        // Starts every row without a settings lock folder, so one row's folder and mode do not
        // carry over.
        QDir(settingsFolder).removeRecursively();
        // Mode 0777 leaves the folder open to others beforehand; the check at the end expects the
        // start to close it to 0700.
        if (c.settingsFolderMode != 0) {
            ASSERT_TRUE(QDir().mkpath(settingsFolder));
            ASSERT_TRUE(SetMode(settingsFolder, c.settingsFolderMode));
        }
        QTemporaryDir scratch;
        // A null value makes ScopedEnv unset XDG_RUNTIME_DIR for the rows that name none.
        const QByteArray runtime = c.runtime ? c.runtime(scratch.path()) : QByteArray();
        ASSERT_NE(runtime, "/failed");
        const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime);
        // In the runtime folder the lock keeps the same file name as in the settings folder; only
        // the folder differs.
        const QString expected = c.inRuntime ? QFile::decodeName(runtime) + QLatin1Char('/') + QFileInfo(settingsLock).fileName()
                                             : settingsLock;
        // The path is checked before the start, so a wrong choice is told apart from a failing
        // start.
        EXPECT_EQ(InstanceLockPath(), expected);
        CMavrinSarvellApp app;
        EXPECT_TRUE(app.InitInstance(Args()));
        EXPECT_TRUE(m_prompts.Messages().isEmpty()) << m_prompts.Messages().join(' ').toStdString();
        // The start holds the lock where the path says, not somewhere else.
        EXPECT_TRUE(LockIsHeld(expected));
        if (!c.inRuntime) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(settingsFolder).constData(), &st), 0);
            // Holds whether the folder was made by the start or was made beforehand with mode
            // 0777.
            EXPECT_EQ(st.st_mode & 0777, 0700u) << "the lock's folder is closed to others";
        }
    }
}

TEST_F(StartupTest, ALockThatCannotBeUsedStopsTheStartAndSaysWhere)
{
    // Each row makes the lock's folder or file unusable in one way; the start must refuse and say
    // which path failed.
    struct Case
    {
        const char* label;
        bool needsRoot;
        bool inRuntime; // else in the settings folder, with no runtime folder named
        // Prepares the lock's folder `folder` (the lock file is `lock`); false when that failed.
        // None: the runtime folder is read-only.
        std::function<bool(const QString& folder, const QString& lock)> prepare;
        bool namesTheFile;  // else the folder
        const char* reason; // none: the system's words
    };
    const Case cases[] = {
        {"the runtime folder is read-only", false, true, nullptr, true, nullptr},
        {"the lock's folder belongs to another user", true, false,
         [](const QString& folder, const QString&) {
             return QDir().mkpath(folder) && ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0;
         },
         false, "the folder belongs to another user"},
        {"the lock's folder is a link", false, false,
         [](const QString& folder, const QString&) {
             return QDir().mkpath(folder + QStringLiteral("-real")) && QFile::link(folder + QStringLiteral("-real"), folder);
         },
         false, "not a folder"},
        {"the lock file is a folder", false, true,
         [](const QString&, const QString& lock) { return QDir().mkpath(lock); }, true, nullptr},
        {"the lock file belongs to another user", true, true,
         [](const QString& folder, const QString& lock) {
             return QDir().mkpath(folder) && QFile(lock).open(QIODevice::WriteOnly) && ::chown(QFile::encodeName(lock).constData(), 65534, 65534) == 0;
         },
         true, "the file belongs to another user: remove it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_prompts.shown.clear();
        if (SkippedWithoutRoot(c.label, c.needsRoot))
            continue;
        // Made on every row but used only where there is no prepare function; plain serves the
        // other rows.
        SealedFolder sealed;
        QTemporaryDir plain;
        // Without a sealed folder the read-only row cannot be built, so it is noted and skipped
        // instead of failing.
        if (!c.prepare && !sealed.IsValid()) {
            std::cout << "[   NOTE   ] " << c.label << ": not made here, " << sealed.Error().toStdString() << "\n";
            continue;
        }
        const QString scratch = c.prepare ? plain.path() : sealed.Path();
        // With inRuntime false the runtime variable is unset, so the lock falls to the settings
        // folder under XDG_CONFIG_HOME, which is the same scratch folder.
        const ScopedEnv runtime("XDG_RUNTIME_DIR", c.inRuntime ? QFile::encodeName(scratch) : QByteArray());
        const ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(scratch));
        const QString lock = InstanceLockPath();
        const QString folder = QFileInfo(lock).path();
        // The path is computed first so that prepare works on exactly the folder and file the
        // start will use.
        ASSERT_TRUE(c.prepare ? c.prepare(folder, lock) : sealed.Seal());
        CMavrinSarvellApp app;
        EXPECT_FALSE(app.InitInstance(Args()));
        EXPECT_EQ(app.MainFrame(), nullptr);
        // The message names the file or the folder, then a colon and the reason.
        const QString said = QStringLiteral("Cannot check for another instance of program: %1: ").arg(c.namesTheFile ? lock : folder);
        ASSERT_EQ(m_prompts.Messages().size(), 1);
        // Only the prefix is compared where the reason is the system's own error text, which this
        // test does not fix.
        EXPECT_TRUE(m_prompts.Messages()[0].startsWith(said)) << m_prompts.Messages()[0].toStdString();
        if (c.reason) {
            // Rows with a reason of the program's own are compared word for word.
            EXPECT_EQ(m_prompts.Messages()[0], said + QLatin1String(c.reason));
        }
    }
}

// Whatever sits at the name of the private temporary folder, a foreign folder, a file or a link to
// /, the start must still run without any message.
TEST_F(StartupTest, WhatTheTemporaryFolderHoldsDoesNotStopTheStart)
{
    struct Case
    {
        const char* label;
        bool needsRoot;
        // Puts something of the private temporary folder's name `path` there first.
        std::function<bool(const QString& path)> prepare;
    };
    const Case cases[] = {
        {"another user's folder", true,
         [](const QString& path) {
             return QDir().mkdir(path) && ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
         }},
        {"a file", false, [](const QString& path) { return QFile(path).open(QIODevice::WriteOnly); }},
        {"a link", false, [](const QString& path) { return QFile::link(QStringLiteral("/"), path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (SkippedWithoutRoot(c.label, c.needsRoot))
            continue;
        m_prompts.shown.clear();
        QTemporaryDir temp;
        const ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp.path()));
        // The name is computed under the TMPDIR set just above.
        ASSERT_TRUE(c.prepare(DbxOwnTempDirPath()));
        CMavrinSarvellApp app;
        EXPECT_TRUE(app.InitInstance(Args()));
        EXPECT_TRUE(m_prompts.Messages().isEmpty()) << m_prompts.Messages().join(' ').toStdString();
    }
}

// Starts the single-instance check as a process of its own, as this user or as `asUser`.
void StartProbe(QProcess& probe, const QProcessEnvironment& env, const QString& asUser = {})
{
    // The environment applies to the runuser process; for another user, TMPDIR and XDG_RUNTIME_DIR
    // are handed on explicitly through env on its command line.
    probe.setProcessEnvironment(env);
    if (asUser.isEmpty())
        probe.start(QStringLiteral(DBX_INSTANCE_PROBE));
    else
        probe.start(QStringLiteral("runuser"), {QStringLiteral("-u"), asUser, QStringLiteral("--"), QStringLiteral("env"),
                                               QStringLiteral("TMPDIR=") + env.value(QStringLiteral("TMPDIR")),
                                               QStringLiteral("XDG_RUNTIME_DIR=") + env.value(QStringLiteral("XDG_RUNTIME_DIR")),
                                               QStringLiteral(DBX_INSTANCE_PROBE)});
}

void EndProbe(QProcess& probe)
{
    // Closing standard input is what lets the probe finish; it is given 30 s to end.
    probe.closeWriteChannel();
    EXPECT_TRUE(probe.waitForFinished(30000));
}

// The shim's pause makes the otherwise rare overlap happen every time.
TEST(StartupRace, OfTwoStartsAtOnceExactlyOneRuns)
{
    // Both starts share a runtime folder of their own; the first is stopped after it opened its
    // lock file and before it locked it, and the second starts in that moment.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Only the first probe gets the shim and the name it waits on; the second starts unhindered.
    QProcessEnvironment held = env;
    held.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DBX_FLOCK_HOLD_SHIM));
    const QString lockPath = InstanceLockPathWith(runtime.path());
    // Only the file name is given, because the shim compares just the last part of the path behind
    // the descriptor.
    held.insert(QStringLiteral("FLOCK_HOLD_NAME"), QFileInfo(lockPath).fileName());

    QProcess first;
    StartProbe(first, held);
    ASSERT_TRUE(first.waitForStarted());
    // "held\n" on standard error means the first probe reached its flock and is now waiting.
    ASSERT_TRUE(ReadUntil(first, QProcess::StandardError, "held\n").contains("held\n"))
        << "the first start did not reach its lock";
    // The first probe already made the file, so the second meets an existing but unlocked lock
    // file.
    EXPECT_TRUE(QFile::exists(lockPath)) << "made, not yet locked";

    QProcess second;
    StartProbe(second, env);
    ASSERT_TRUE(second.waitForStarted());
    // Read while the first probe is still stopped, so the second probe must decide without waiting
    // for it.
    const QByteArray secondSays = ReadUntil(second, QProcess::StandardOutput, "\n");
    // One byte ends the shim's wait; the first probe's flock then meets the second probe's lock.
    first.write("\n"); // the first goes on and tries to lock the file
    const QByteArray firstSays = ReadUntil(first, QProcess::StandardOutput, "\n");

    EXPECT_EQ(secondSays.toStdString(), "runs\n") << "the first to lock runs";
    EXPECT_EQ(firstSays.toStdString(), "refused\n");
    // The second probe still runs and holds the lock.
    EXPECT_TRUE(LockIsHeld(lockPath));
    for (QProcess* start : {&first, &second})
        EndProbe(*start);
    // Once both probes end, nothing holds the lock.
    EXPECT_FALSE(LockIsHeld(lockPath));
}

TEST(StartupRace, EachUserRunsOneInstanceWhateverTheTemporaryFolder)
{
    const QString probe = QStringLiteral(DBX_INSTANCE_PROBE);
    const QString nobody = QStringLiteral("nobody");
    // Another user is usable only when running as root and when "nobody" can execute the probe,
    // which `test -x` checks as that user.
    const bool otherUser = ::getuid() == 0
        && QProcess::execute(QStringLiteral("runuser"), {QStringLiteral("-u"), nobody, QStringLiteral("--"),
                                                          QStringLiteral("test"), QStringLiteral("-x"), probe}) == 0;
    struct Start
    {
        QString user; // empty: this one
        // Index into temps below, 0 or 1.
        int temp;     // which of two temporary folders that every user may write
        const char* says;
    };
    struct Case
    {
        const char* label;
        // When set, this user's runtime folder is a tmpfs with no room left.
        bool full; // this user's runtime folder is a full tmpfs
        std::vector<Start> starts; // each runs on while the later ones start
    };
    // The first row shows that one instance per user runs, even in a shared temporary folder. The
    // second shows a different TMPDIR does not allow a second instance. The third shows a full
    // runtime folder does not allow one either.
    const Case cases[] = {
        {"another user's instance runs in the same temporary folder", false,
         {{nobody, 0, "runs\n"}, {{}, 0, "runs\n"}, {{}, 0, "refused\n"}, {nobody, 0, "refused\n"}}},
        {"another temporary folder", false, {{{}, 0, "runs\n"}, {{}, 1, "refused\n"}}},
        {"a full runtime folder", true, {{{}, 0, "runs\n"}, {{}, 0, "refused\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool needsOtherUser = std::any_of(c.starts.begin(), c.starts.end(), [](const Start& s) { return !s.user.isEmpty(); });
        if (needsOtherUser && !otherUser) {
            std::cout << "[   NOTE   ] " << c.label << ": needs root and a user nobody who can run " << DBX_INSTANCE_PROBE << "\n";
            continue;
        }
        TmpfsMount mount(1 << 20);
        // A full runtime folder needs a mounted, private tmpfs on which LeaveFree(0) succeeds;
        // otherwise the row is noted and skipped.
        if (c.full && !(mount.IsMounted() && SetMode(mount.Path(), 0700) && mount.LeaveFree(0))) {
            std::cout << "[   NOTE   ] " << c.label << ": not made here, " << mount.Error().toStdString() << "\n";
            continue;
        }
        // Mode 01777, world-writable with the sticky bit, as /tmp usually is, so every user may
        // write in both folders.
        QTemporaryDir temps[2];
        for (const QTemporaryDir& temp : temps)
            ASSERT_TRUE(SetMode(temp.path(), 01777));
        QTemporaryDir ownRuntime;
        QTemporaryDir othersRuntime;
        if (needsOtherUser) {
            const passwd* other = ::getpwnam("nobody");
            ASSERT_NE(other, nullptr);
            // The other user gets a runtime folder of its own, owned by it.
            ASSERT_EQ(::chown(QFile::encodeName(othersRuntime.path()).constData(), other->pw_uid, other->pw_gid), 0);
        }
        // The processes are kept alive so each earlier probe keeps its lock while later probes
        // start.
        std::vector<std::unique_ptr<QProcess>> running;
        for (const Start& start : c.starts) {
            SCOPED_TRACE(start.user.isEmpty() ? "this user" : start.user.toStdString());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TMPDIR"), temps[start.temp].path());
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       !start.user.isEmpty() ? othersRuntime.path() : c.full ? mount.Path() : ownRuntime.path());
            running.push_back(std::make_unique<QProcess>());
            StartProbe(*running.back(), env, start.user);
            ASSERT_TRUE(running.back()->waitForStarted());
            // The first output line is the probe's verdict: "runs" or "refused".
            EXPECT_EQ(ReadUntil(*running.back(), QProcess::StandardOutput, "\n").toStdString(), start.says);
        }
        // All the probes are ended only after every verdict was read.
        for (const auto& process : running)
            EndProbe(*process);
    }
}

TEST(StartupTemp, ATemporaryFolderThatDoesNotExistGivesWayToTmp)
{
    // A folder named for this uid directly under /; it is checked at the end only when it did not
    // exist before.
    const QString atRoot = QStringLiteral("/mavrin-oe-%1").arg(::getuid());
    const bool wasAtRoot = QFileInfo::exists(atRoot);
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TMPDIR names a folder that does not exist, inside the runtime folder.
    env.insert(QStringLiteral("TMPDIR"), runtime.filePath(QStringLiteral("missing")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess start;
    StartProbe(start, env);
    ASSERT_TRUE(start.waitForStarted());
    EXPECT_EQ(ReadUntil(start, QProcess::StandardOutput, "\n").toStdString(), "runs\n");
    // The probe reports the temporary folder it chose on standard error, in a line starting with
    // "temp: ".
    const QByteArray said = ReadUntil(start, QProcess::StandardError, "\n");
    // The missing TMPDIR gives way to /tmp, and the folder name there carries the program's name.
    EXPECT_TRUE(said.startsWith("temp: /tmp/mavrin-oe-")) << said.toStdString();
    EndProbe(start);
    if (!wasAtRoot) {
        EXPECT_FALSE(QFileInfo::exists(atRoot)) << "nothing is made at the file system's root";
    }
}

// The file's content is never parsed: it becomes the document and the newest recent file, but
// nothing is listed. Open's chooser still comes from the queue.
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
    // A missing file fails the start with a message and is not added to the recent files.
    EXPECT_FALSE(app.InitInstance(Args({m_drive.filePath(QStringLiteral("missing.dbx"))})));
    EXPECT_EQ(app.MainFrame(), nullptr);
    EXPECT_EQ(m_prompts.Messages(), QStringList{QStringLiteral("Failed to open document.")});
    EXPECT_TRUE(RecentFilesSetting().isEmpty());
}

TEST_F(StartupTest, OnlyARegularFileOnTheCommandLineOpensAndNothingWaits)
{
    int n = 0;
    // One row for each kind of special file; n gives every row its own name, f0.dbx, f1.dbx and so
    // on.
    for (const specialfiles::KindCase& c : specialfiles::AllKinds()) {
        SCOPED_TRACE(c.label);
        m_prompts.shown.clear();
        const bool regular = c.kind == specialfiles::Kind::Regular;
        const QString path = m_drive.filePath(QStringLiteral("f%1.dbx").arg(n++));
        QString fifo;
        ASSERT_TRUE(specialfiles::Make(c.kind, path, "not read", fifo));
        // Fired() tells whether the guard had to act, which means the start waited for a writer on
        // the FIFO.
        specialfiles::FifoHangGuard guard(fifo);
        CMavrinSarvellApp app;
        // Only the regular file starts; every other kind fails with the same message.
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
    // Leaves a partial copy behind, as a copy killed before its rename would; the returned value
    // is positive and names that copy in the file names below.
    const qint64 killed = CopyKilledBeforeRename(message, m_drive.filePath(QStringLiteral("out/0.eml")));
    ASSERT_GT(killed, 0);
    const QString partial = m_drive.filePath(QStringLiteral("out/") + PartialCopyName(QStringLiteral("0.eml"), killed));
    // Named with the killed pid, so it belongs to a run that has ended.
    const QString endedPart = DbxTempDir() + QStringLiteral("part%1-5.eml").arg(killed);
    // Named with this process's pid, which is alive, so the start must keep it.
    const QString livePart = DbxTempDir() + QStringLiteral("part%1-6.eml").arg(QCoreApplication::applicationPid());
    // Each file is created empty; only its name matters.
    for (const QString& path : {partial, endedPart, livePart})
        ASSERT_TRUE(QFile(path).open(QIODevice::ReadWrite)) << path.toStdString();

    CMavrinSarvellApp app;
    ASSERT_TRUE(app.InitInstance(Args()));
    EXPECT_FALSE(QFile::exists(partial));
    EXPECT_FALSE(QFile::exists(endedPart));
    EXPECT_TRUE(QFile::exists(livePart));
    // Removed by the test, since no start will take it away.
    QFile::remove(livePart);
}

TEST_F(StartupTest, StandardOptions)
{
    // --help and --version end with code 0; an unknown option or two files end with code 1. None
    // of them opens a window or asks anything.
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
    // Re-adding moves a name to the front, and only four are kept. After a, b, c, d the list is d
    // c b a; e drops a, giving e d c b; c again gives c e d b.
    for (const char* name : {"a", "b", "c", "d", "e", "c"})
        AddRecentFile(QString::fromLatin1(name));
    EXPECT_EQ(RecentFilesSetting(), (QStringList{"c", "e", "d", "b"}));
}
