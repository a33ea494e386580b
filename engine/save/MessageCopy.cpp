#include "engine/save/MessageCopy.h"
#include "engine/dbx/TempFiles.h"
#include "engine/dbx/UniqueFd.h"
#include "platform/files/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

std::function<bool(const QString&)>& BeforeRenameHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

// This run's list of folders that may hold a partial copy, kept in the private temporary folder
// so that a later start can clean them after a kill. One line per folder, percent-encoded.
class CopyFolderNote
{
public:
    static CopyFolderNote& Instance()
    {
        static CopyFolderNote note;
        return note;
    }

    void Add(const QString& folder)
    {
        const std::lock_guard lock(m_mutex);
        if (m_pid != ::getpid()) { // a forked child notes its own folders
            m_pid = ::getpid();
            m_folders.clear();
        }
        if (m_folders.contains(folder))
            return;
        const CUniqueFd fd(::open(QFile::encodeName(Path()).constData(),
                                  O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.IsValid())
            return; // the copy stays safe; only the clean-up after a kill is lost
        // By its real path: the clean-up follows no symbolic link.
        const QString real = QFileInfo(folder).canonicalFilePath();
        const QByteArray line = QUrl::toPercentEncoding(real.isEmpty() ? folder : real) + '\n';
        if (::write(fd.Get(), line.constData(), std::size_t(line.size())) == line.size())
            m_folders.insert(folder);
    }

    void Forget()
    {
        const std::lock_guard lock(m_mutex);
        QFile::remove(Path());
        m_folders.clear();
    }

private:
    static QString Path() { return DbxTempDir() + QStringLiteral("copying%1.folders").arg(::getpid()); }

    std::mutex m_mutex;
    pid_t m_pid = ::getpid();
    QSet<QString> m_folders;
};

// The folder at an absolute path, opened for reading only when no part of the path is a
// symbolic link: a folder noted by a run may have been replaced since by a link to elsewhere.
CUniqueFd OpenRealFolder(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    CUniqueFd folder(::open("/", (parts.isEmpty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; i < parts.size() && folder.IsValid(); ++i) {
        if (parts[i] == QLatin1String(".") || parts[i] == QLatin1String(".."))
            return {};
        const int access = i + 1 == parts.size() ? O_RDONLY : O_PATH;
        folder = CUniqueFd(::openat(folder.Get(), QFile::encodeName(parts[i]).constData(),
                                    access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

// Whether `name` is exactly what a copy of that run left: the partial name of a message file.
bool IsPartialCopyOfRun(const QString& name, qint64 pid)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(Deleted )?(\\d{1,10})\\.eml\\.part\\d+$"));
    const QRegularExpressionMatch match = pattern.match(name);
    bool ok = false;
    const int number = match.hasMatch() ? match.captured(2).toInt(&ok) : 0;
    return ok && PartialCopyName(EmlFileName(number, match.hasCaptured(1)), pid) == name;
}

// Removes the partial copies that the run `pid` left in the folder: only regular files of this
// user under exactly the names it gives them, each removed within the folder that was checked.
int RemovePartialCopies(const QString& path, qint64 pid)
{
    const CUniqueFd folder = OpenRealFolder(path);
    if (!folder.IsValid())
        return 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(::dup(folder.Get())), ::closedir);
    if (!listing)
        return 0;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (IsPartialCopyOfRun(QFile::decodeName(entry->d_name), pid))
            names.append(entry->d_name);
    }
    int removed = 0;
    for (const QByteArray& name : names) {
        struct stat st {};
        if (::fstatat(folder.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid() && ::unlinkat(folder.Get(), name.constData(), 0) == 0)
            ++removed;
    }
    return removed;
}

// Copies the file's bytes into a new file at `to`, replacing one of that name. The new file gets
// the mode any new file gets in its folder: nothing here changes a mode, which a FAT stick or some
// network and FUSE file systems refuse. Returns 0, or the errno of the step that failed.
int CopyWhole(const QByteArray& from, const QByteArray& to)
{
    const CUniqueFd in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (!in.IsValid())
        return errno;
    struct stat st {};
    if (::fstat(in.Get(), &st) != 0)
        return errno;
    CUniqueFd out(::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.IsValid())
        return errno;
    // The kernel copies the bytes (copy_file_range, else sendfile); nothing passes through a
    // buffer here unless neither can be had between these two file systems.
    enum class Way { Range, SendFile, ReadWrite } way = Way::Range;
    off_t done = 0;
    std::vector<char> buffer;
    for (;;) {
        const std::size_t chunk = 1u << 30;
        ssize_t n = -1;
        if (way == Way::Range)
            n = ::copy_file_range(in.Get(), nullptr, out.Get(), nullptr, chunk, 0);
        else if (way == Way::SendFile)
            n = ::sendfile(out.Get(), in.Get(), nullptr, chunk);
        else {
            buffer.resize(256 * 1024);
            n = ::read(in.Get(), buffer.data(), buffer.size());
            if (n > 0 && WriteAll(out.Get(), buffer.data(), std::size_t(n)) != std::size_t(n))
                return errno;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing copied yet by this way: the next one is tried (other file systems, old kernels).
        if (n < 0 && done == 0 && way != Way::ReadWrite
            && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
            way = way == Way::Range ? Way::SendFile : Way::ReadWrite;
            continue;
        }
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        done += n;
    }
    // A file that grew or shrank while it was copied is not the message that was handed over.
    if (done != st.st_size)
        return EIO;
    // Some file systems (network ones) report a failed write only when the file is closed.
    const int fd = out.Release();
    return ::close(fd) == 0 ? 0 : errno;
}

} // namespace

QString EmlFileName(int number, bool deleted)
{
    return deleted ? QStringLiteral("Deleted %1.eml").arg(number) : QStringLiteral("%1.eml").arg(number);
}

QString PartialCopyName(const QString& targetName, qint64 pid)
{
    return QLatin1Char('.') + targetName + QStringLiteral(".part%1").arg(pid);
}

void SetBeforeRenameHook(std::function<bool(const QString& partialPath)> hook)
{
    BeforeRenameHook() = std::move(hook);
}

bool CopyMessageFile(const QString& source, const QString& target, int* error)
{
    const QFileInfo info(target);
    const QString partial = QDir(info.absolutePath()).filePath(PartialCopyName(info.fileName(), ::getpid()));
    // Noted before the partial copy can exist, so that a later start finds it after a kill.
    CopyFolderNote::Instance().Add(info.absolutePath());

    const QByteArray to = QFile::encodeName(partial);
    int failure = CopyWhole(QFile::encodeName(source), to);
    if (failure == 0 && BeforeRenameHook() && !BeforeRenameHook()(partial))
        failure = ECANCELED;
    if (failure == 0 && ::rename(to.constData(), QFile::encodeName(target).constData()) != 0)
        failure = errno;
    if (failure == 0)
        return true;
    ::unlink(to.constData());
    if (error)
        *error = failure;
    return false;
}

int RemoveEndedRunsPartialCopies()
{
    static const QRegularExpression noteName(QStringLiteral("^copying(\\d+)\\.folders$"));
    int removed = 0;
    const QDir temp(DbxTempDir());
    for (const QString& entry : temp.entryList({QStringLiteral("copying*.folders")}, QDir::Files)) {
        const QRegularExpressionMatch match = noteName.match(entry);
        const qint64 pid = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        if (pid <= 0 || ProcessIsRunning(pid))
            continue;
        QFile note(temp.filePath(entry));
        if (!note.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : note.readAll().split('\n')) {
            if (!line.isEmpty())
                removed += RemovePartialCopies(QUrl::fromPercentEncoding(line), pid);
        }
        note.close();
        QFile::remove(note.fileName());
    }
    return removed;
}

void ForgetPartialCopyFolders()
{
    CopyFolderNote::Instance().Forget();
}
