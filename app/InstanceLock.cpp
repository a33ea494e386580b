#include "app/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kLockName[] = "{71993500-DCC6-49b5-9C61-DE91175C76SA}.lock";

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A folder that this user alone owns and may enter: the runtime folder qualifies only as one.
bool IsOwnPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    return path.startsWith('/') && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString CannotLock(const QString& path, const QString& why)
{
    return QStringLiteral("Cannot check for another instance of program: %1: %2").arg(QDir::toNativeSeparators(path), why);
}

// The lock's folder, made owner-only when it is missing: a folder of this user that nobody
// else may write, opened without following a link that another user could have put there.
CUniqueFd OpenOwnFolder(const QString& folder, QString& why)
{
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        why = SystemError(errno);
        return {};
    }
    CUniqueFd dir(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir.IsValid() || ::fstat(dir.Get(), &st) != 0) {
        why = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("not a folder") : SystemError(errno);
        return {};
    }
    if (st.st_uid != ::getuid()) {
        why = QStringLiteral("the folder belongs to another user");
        return {};
    }
    // A folder of ours that others could write is closed to them first, as DbxTempDir() does.
    if ((st.st_mode & 077) != 0 && ::fchmod(dir.Get(), 0700) != 0) {
        why = SystemError(errno);
        return {};
    }
    return dir;
}

// The lock file in the folder `dir`, made when missing. Reading is all an flock() needs, and
// creating an empty file takes no room on a full disk. Only a regular file of this user's is
// used: another user's could be held or replaced by that user.
CUniqueFd OpenLockFile(int dir, QString& why)
{
    const QString notOurs = QStringLiteral("the file belongs to another user: remove it");
    constexpr int kFlags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    CUniqueFd fd(::openat(dir, kLockName, kFlags, 0600));
    struct stat st {};
    if (!fd.IsValid() && errno == EACCES) {
        if (::fstatat(dir, kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != ::getuid()) {
            why = notOurs;
            return {};
        }
        // A lock file of ours that even we may not read (mode 000, say): only whether a process
        // holds it counts, so it is opened up again.
        if (::fchmodat(dir, kLockName, 0600, AT_SYMLINK_NOFOLLOW) == 0)
            fd = CUniqueFd(::openat(dir, kLockName, kFlags, 0600));
        else
            errno = EACCES;
    }
    if (!fd.IsValid() || ::fstat(fd.Get(), &st) != 0) {
        why = errno == ELOOP ? QStringLiteral("a symbolic link") : SystemError(errno);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        why = QStringLiteral("not a regular file");
        return {};
    }
    if (st.st_uid != ::getuid()) {
        why = notOurs;
        return {};
    }
    return fd;
}

// The runtime folder where it is the user's own private folder, else one of the program's
// settings folder: found by every start of this user, whatever TMPDIR says.
QString InstanceLockFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (IsOwnPrivateFolder(runtime))
        return QDir::cleanPath(QFile::decodeName(runtime));
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/instance");
}

} // namespace

QString InstanceLockPath()
{
    return InstanceLockFolder() + QDir::separator() + QLatin1String(kLockName);
}

QString LockSingleInstance(CUniqueFd& held)
{
    const QString path = InstanceLockPath();
    const QString folder = QFileInfo(path).path();
    // The settings folder above it, on a first start without a runtime folder.
    const QString above = QFileInfo(folder).path();
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(above).toStdString(), made);
    if (made)
        return CannotLock(above, QString::fromLocal8Bit(made.message()));
    QString why;
    const CUniqueFd dir = OpenOwnFolder(folder, why);
    if (!dir.IsValid())
        return CannotLock(folder, why);
    CUniqueFd fd = OpenLockFile(dir.Get(), why);
    if (!fd.IsValid())
        return CannotLock(path, why);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return QStringLiteral("Another instance of program is running");
        return CannotLock(path, SystemError(errno));
    }
    held = std::move(fd);
    return {};
}
