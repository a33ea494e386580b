#include "ChmodDenyMount.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Runs a program to its end, quietly; whether it ended with 0. A plain fork and exec: QProcess
// starts its child in the parent's memory, which ThreadSanitizer cannot follow, so that the
// copier's threads later seem to race.
bool Run(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

ChmodDenyMount::ChmodDenyMount()
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("src")) || !QDir(m_dir.path()).mkpath(QStringLiteral("mnt"))) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty()) {
        m_error = QStringLiteral("bindfs is not installed");
        return;
    }
    if (!Run(QStringLiteral("bindfs"), {QStringLiteral("--chmod-deny"), Underneath(), Path()})) {
        m_error = QStringLiteral("bindfs cannot mount here (no FUSE?)");
        return;
    }
    // The view refuses a change of mode, or it is not the drive the tests mean.
    const QString probe = Path() + QStringLiteral("/probe");
    QFile file(probe);
    m_mounted = true;
    if (!file.open(QIODevice::WriteOnly) || ::chmod(QFile::encodeName(probe).constData(), 0600) == 0) {
        m_error = QStringLiteral("the bindfs view accepts a change of mode");
        m_mounted = false;
    }
    file.close();
    QFile::remove(probe);
    if (!m_mounted)
        ::umount2(QFile::encodeName(Path()).constData(), MNT_DETACH);
}

ChmodDenyMount::~ChmodDenyMount()
{
    if (m_mounted && !Run(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), Path()}))
        ::umount2(QFile::encodeName(Path()).constData(), MNT_DETACH);
}
