#include "app/InstanceLock.h"
#include "engine/dbx/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Found
{
    TryAgain,       // an abandoned lock was removed, or the file went or changed meanwhile
    NotALockOfOurs, // another user's, or no regular file: it does not stop a start
    InstanceRuns,
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file was changed within the last few seconds (or, after a clock change, lies that
// far ahead).
bool ChangedJustNow(const struct stat& st)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::llabs(static_cast<long long>(now.tv_sec) - static_cast<long long>(st.st_mtim.tv_sec))
        < kAbandonedLockSeconds;
}

// Judges the lock file that QLockFile could neither take nor find stale, and removes it when it
// is ours, names no process, is not locked and is old enough that no start is still writing it.
Found JudgeLockFile(QLockFile& lock, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    if (::lstat(native.constData(), &named) != 0)
        return errno == ENOENT ? Found::TryAgain : Found::NotALockOfOurs;
    if (named.st_uid != ::getuid() || !S_ISREG(named.st_mode))
        return Found::NotALockOfOurs;
    qint64 pid = 0;
    QString hostName;
    QString appName;
    if (lock.getLockInfo(&pid, &hostName, &appName))
        return Found::InstanceRuns; // names a live process of this program (Qt removes the others)

    const CUniqueFd fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsValid())
        return errno == ENOENT ? Found::TryAgain : Found::InstanceRuns;
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0)
        return Found::InstanceRuns;
    if (!SameFile(opened, named))
        return Found::TryAgain; // replaced meanwhile: judge the new one
    // A running instance, or a start past making its file, holds it locked. While this process
    // holds the lock, nobody else that follows QLockFile's rules removes or rewrites the file.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return Found::InstanceRuns;
    if (ChangedJustNow(opened))
        return Found::InstanceRuns; // a start between making the file and locking it
    struct stat still {};
    if (::lstat(native.constData(), &still) != 0 || !SameFile(still, opened))
        return Found::TryAgain;
    // A lock that cannot be removed could be a running instance's: never start beside it.
    return ::unlink(native.constData()) == 0 ? Found::TryAgain : Found::InstanceRuns;
}

} // namespace

QString InstanceLockPath()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("{71993500-DCC6-49b5-9C61-DE91175C76SA}.lock"));
}

bool LockSingleInstance(QLockFile& lock)
{
    // A running instance keeps its lock however long it runs; only a lock whose process is gone
    // counts as stale to QLockFile (it removes those itself).
    lock.setStaleLockTime(0);
    // Each round removes one abandoned or vanished file; a start that keeps meeting new ones is
    // racing other starts, and one of those runs.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError)
            return true; // a lock that cannot be made at all does not stop this start
        switch (JudgeLockFile(lock, lock.fileName())) {
        case Found::TryAgain:
            continue;
        case Found::NotALockOfOurs:
            return true;
        case Found::InstanceRuns:
            return false;
        }
    }
    return false;
}
