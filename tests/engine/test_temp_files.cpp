// The private temporary folder after runs that were killed: their message files go, those of
// running processes stay.
#include "engine/dbx/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Forks a child that exits at once, reaps it, and returns its pid, which then names an ended
// process. Returns -1 when fork or waitpid fails.
qint64 EndedProcessId()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    return pid > 0 && ::waitpid(pid, nullptr, 0) == pid ? pid : -1;
}

// Only files named part<pid>-<n>.eml whose pid is not running are removed, here exactly the two of
// the ended run. Every other shape of name stays, even with the ended pid in it.
TEST(TempFiles, MessageFilesOfEndedRunsAreRemoved)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString ended = QString::number(EndedProcessId());
    const QString own = QString::number(QCoreApplication::applicationPid());
    ASSERT_NE(ended, "-1");
    struct Case
    {
        QString name;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"part" + ended + "-1.eml", false},
        {"part" + ended + "-72.eml", false},
        {"part" + own + "-2.eml", true},  // a run still going
        {"dd.eml", true},
        {"tempfil3.mht", true},
        {"partx-1.eml", true},
        {"part" + ended + "-1.eml.keep", true},
        {"part" + ended + ".eml", true},
    };
    for (const Case& c : cases) {
        QFile file(tmp.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(RemoveEndedRunsMessageFiles(tmp.path()), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QFile::exists(tmp.filePath(c.name)), c.kept);
    }
}

// Process 1 exists but may belong to another user, and it still counts as running. Pid 0, negative
// pids and 2^40 never do.
TEST(TempFiles, ProcessIsRunning)
{
    EXPECT_TRUE(ProcessIsRunning(QCoreApplication::applicationPid()));
    EXPECT_TRUE(ProcessIsRunning(1)); // another user's process counts
    EXPECT_FALSE(ProcessIsRunning(EndedProcessId()));
    EXPECT_FALSE(ProcessIsRunning(0));
    EXPECT_FALSE(ProcessIsRunning(-1));
    EXPECT_FALSE(ProcessIsRunning(qint64(1) << 40));
}

} // namespace
