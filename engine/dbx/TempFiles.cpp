/*
 * Creates and hands out an owner-only temporary folder, removes message files that ended processes
 * left behind, and writes owner-only files through a buffered descriptor. DbxTempDir builds the
 * folder once per process through MakeTempDir, which first tries the fixed per-user name and
 * checks its owner and mode, then falls back to mkdtemp. CPrivateFileWriter fills a 64 KiB buffer
 * in Write and drains it in Flush. WriteAt and ReadAt skip that buffer and use positional I/O. A
 * process-wide byte budget, checked in Flush and WriteAt, lets tests act out a full disk.
 */
#include "engine/dbx/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Remaining test budget in bytes; a negative value means no limit. Every writer on every thread
// shares it, so it is only changed atomically.
std::atomic<qint64> g_writeBudget{-1};

// Takes `bytes` from the test budget; false when it does not hold them (the disk is "full").
bool TakeFromBudget(std::size_t bytes)
{
    qint64 left = g_writeBudget.load();
    // On failure the compare-exchange reloads `left`, so two takers never spend the same bytes.
    // With a budget of 100, taking 60 leaves 40, and a second take of 60 then fails.
    do {
        if (left < 0)
            return true;
        if (quint64(left) < bytes)
            return false;
    } while (!g_writeBudget.compare_exchange_weak(left, left - qint64(bytes)));
    return true;
}

// Uses lstat, so a symbolic link never passes. True only for a directory owned by this user. Any
// group or other permission bits are cut back to 0700, and a failed chmod rejects the folder.
bool IsOurPrivateDir(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// The system's temporary folder. Qt's answer is empty when TMPDIR names no folder; the private
// folder must then not land at the file system's root.
QString SystemTempPath()
{
    const QString path = QDir::tempPath();
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QStringLiteral("/tmp");
}

QString MakeTempDir()
{
    const QString base = SystemTempPath();
    const QString fixed = DbxOwnTempDirPath();
    const QByteArray native = QFile::encodeName(fixed);
    // EEXIST is accepted because an earlier run may have made the folder; the ownership check
    // below decides whether it can be reused.
    if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
        if (IsOurPrivateDir(native))
            return fixed;
    }
    // Someone else holds that name: fall back to a fresh private folder.
    QByteArray pattern = QFile::encodeName(base + QDir::separator() + QStringLiteral("mavrin-oe-XXXXXX"));
    if (::mkdtemp(pattern.data()))
        return QFile::decodeName(pattern);
    // When mkdtemp fails as well, the system temporary folder itself is returned.
    return base;
}

} // namespace

QString DbxOwnTempDirPath()
{
    return SystemTempPath() + QDir::separator() + QStringLiteral("mavrin-oe-%1").arg(::getuid());
}

QString DbxTempDir()
{
    // A function-local static, so it is computed once on first use; later changes to TMPDIR are
    // not seen.
    static const QString dir = [] {
        QString d = MakeTempDir();
        if (!d.endsWith(QDir::separator()))
            d += QDir::separator();
        return d;
    }();
    return dir;
}

bool ProcessIsRunning(qint64 pid)
{
    // Rejects ids that do not fit pid_t. With a 32-bit pid_t, 4294967297 would otherwise be cut
    // down to pid 1.
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    // Signal 0 only checks that the process exists; EPERM means it exists but belongs to another
    // user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

int RemoveEndedRunsMessageFiles(const QString& dir)
{
    // The first number is the pid of the run that wrote the file: "part1234-7.eml" is removed only
    // when pid 1234 is not running. The glob only narrows the listing, and the regex rejects names
    // such as "partx.eml".
    static const QRegularExpression name(QStringLiteral("^part(\\d+)-\\d+\\.eml$"));
    int removed = 0;
    const QDir folder(dir);
    for (const QString& entry : folder.entryList({QStringLiteral("part*.eml")}, QDir::Files | QDir::System)) {
        const QRegularExpressionMatch match = name.match(entry);
        if (match.hasMatch() && !ProcessIsRunning(match.captured(1).toLongLong()) && QFile::remove(folder.filePath(entry)))
            ++removed;
    }
    return removed;
}

CPrivateFileWriter::~CPrivateFileWriter()
{
    Close();
}

bool CPrivateFileWriter::Open(const QString& path)
{
    // Any file already open is flushed and closed first, and the failure flag and buffer are reset
    // so the new file starts clean.
    Close();
    m_bFailed = false;
    m_fill = 0;
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; the mode
    // 0600 applies only when the file is created.
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        ::fchmod(m_fd, 0600); // an existing file keeps its old mode otherwise
    return m_fd >= 0;
}

bool CPrivateFileWriter::OpenScratch(const QString& folder)
{
    Close();
    m_bFailed = false;
    m_fill = 0;
    const QByteArray native = QFile::encodeName(folder);
    m_fd = ::open(native.constData(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    // Only EOPNOTSUPP and EISDIR lead to the named fallback. Any other error, such as a missing
    // folder, is returned as a failure.
    if (m_fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
        return m_fd >= 0;
    // A file system without unnamed files: a fresh name, taken away at once.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/scratch-XXXXXX"));
    // Unlinking at once leaves the open descriptor as the file's only reference.
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd >= 0)
        ::unlink(pattern.constData());
    return m_fd >= 0;
}

qint64 CPrivateFileWriter::ReadAt(void* data, std::size_t length, quint64 offset) const
{
    auto* out = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    // Short reads are continued and EINTR is retried. End of file (0) stops the loop, so the count
    // can be less than `length`.
    while (m_fd >= 0 && done < length) {
        const ssize_t got = ::pread(m_fd, out + done, length - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return m_fd >= 0 ? qint64(done) : -1;
}

qint64 CPrivateFileWriter::ReadAt(const struct iovec* parts, int count, quint64 offset) const
{
    for (;;) {
        // Only EINTR is retried; a short read is returned as it is.
        const ssize_t got = m_fd >= 0 ? ::preadv(m_fd, parts, count, off_t(offset)) : -1;
        if (got >= 0 || errno != EINTR)
            return qint64(got);
    }
}

void SetPrivateWriteBudget(qint64 bytes)
{
    g_writeBudget = bytes;
}

bool CPrivateFileWriter::Flush()
{
    // The whole buffer is charged before any write. If it does not fit, the buffered bytes are
    // dropped and the writer stays failed, so later Write calls return false.
    if (m_fill > 0 && !TakeFromBudget(m_fill)) {
        errno = ENOSPC;
        m_bFailed = true;
        m_fill = 0;
        return false;
    }
    std::size_t done = 0;
    while (done < m_fill) {
        const ssize_t put = ::write(m_fd, m_buffer + done, m_fill - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            m_bFailed = true;
            break;
        }
        done += std::size_t(put);
    }
    // The buffer is emptied even after an error; m_bFailed stays set until the next Open or
    // OpenScratch.
    m_fill = 0;
    return !m_bFailed;
}

bool CPrivateFileWriter::Write(const void* data, std::size_t length)
{
    if (m_fd < 0 || m_bFailed)
        return false;
    const auto* in = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // The buffer is flushed only once it is full. Writing 100 KiB flushes the first 65536
        // bytes and leaves 36864 buffered until the next flush, Truncate or Close.
        if (m_fill == sizeof(m_buffer) && !Flush())
            return false;
        const std::size_t chunk = std::min(length, sizeof(m_buffer) - m_fill);
        std::memcpy(m_buffer + m_fill, in, chunk);
        m_fill += chunk;
        in += chunk;
        length -= chunk;
    }
    return true;
}

bool CPrivateFileWriter::WriteAt(const void* data, std::size_t length, quint64 offset) const
{
    // Charges the whole length up front. It is const and leaves m_bFailed alone, so Close never
    // reports this failure.
    if (m_fd < 0 || !TakeFromBudget(length)) {
        errno = ENOSPC;
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t put = ::pwrite(m_fd, in + done, length - done, off_t(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(put);
    }
    return true;
}

bool CPrivateFileWriter::Truncate(quint64 length)
{
    // Flushing first keeps buffered bytes from being written after the cut.
    if (m_fd < 0 || !Flush())
        return false;
    return ::ftruncate(m_fd, off_t(length)) == 0;
}

bool CPrivateFileWriter::Close()
{
    // Calling it on a closed writer reports the last failure state again.
    if (m_fd < 0)
        return !m_bFailed;
    // Flush records its own failure in m_bFailed; a failed close is added to it as well.
    Flush();
    if (::close(m_fd) != 0)
        m_bFailed = true;
    m_fd = -1;
    return !m_bFailed;
}
