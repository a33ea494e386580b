#include "engine/dbx/DbxFile.h"
#include "engine/dbx/DbxTypes.h"

#include <QFile>

#include <algorithm>
#include <utility>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Small enough that a scattered chain costs little per block, large enough that a chain of
// neighbouring blocks (the common case) is read with one call per dozen blocks.
constexpr std::size_t kCacheSize = 8 * 1024;
// While the reads move on forwards, each window doubles up to this: a chain of adjacent blocks
// (a large message) is then followed with one call per few hundred blocks.
constexpr std::size_t kMaxCacheSize = 256 * 1024;
// Larger reads bypass the cache.
constexpr std::size_t kCachedReadMax = kCacheSize / 2;
}

int OpenRegularFileForReading(const QString& path, quint64& length)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer and a device may wait for its
    // hardware; the type is known only once the file is open.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file are plain blocking reads again.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    length = quint64(st.st_size);
    return fd;
}

bool CanOpenRegularFile(const QString& path)
{
    quint64 length = 0;
    const int fd = OpenRegularFileForReading(path, length);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

namespace {
// File systems whose files other machines write: the kernel here notes none of those writes.
using FsType = decltype(std::declval<struct statfs>().f_type);
constexpr FsType kNfs = 0x6969;
constexpr FsType kSmb = 0x517B;
constexpr FsType kCifs = FsType(0xFF534D42);
constexpr FsType kSmb2 = FsType(0xFE534D42);
constexpr FsType kFuse = 0x65735546;
constexpr FsType kNineP = 0x01021997;
constexpr FsType kCeph = 0x00C36400;

qint64 Nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + qint64(time.tv_nsec);
}
} // namespace

CDbxFile::~CDbxFile()
{
    Close();
}

bool CDbxFile::Open(const QString& path)
{
    Close();
    // The kernel is asked to note writes before the file is opened, so that a write right after
    // the opening is noted too. The name must lead to the same file before the watch and once
    // the file is open; else there is no watch.
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    const bool watched = ::stat(native.constData(), &named) == 0 && WatchWrites(native);
    quint64 length = 0;
    const int fd = OpenRegularFileForReading(path, length);
    struct stat st {};
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        StopWatching();
        return false;
    }
    m_opened = {length, Nanoseconds(st.st_mtim), quint64(st.st_dev), quint64(st.st_ino)};
    m_openedStatusChanged = Nanoseconds(st.st_ctim);
    static std::atomic<quint64> s_openings{0};
    m_fd = fd;
    m_length = length;
    m_openSerial = ++s_openings;
    m_cacheFill = 0;
    m_cacheSize = kCacheSize;
    m_readErrors = 0;
    m_bytesRequested = 0;
    if (!watched || st.st_dev != named.st_dev || st.st_ino != named.st_ino || OnSharedFileSystem(fd))
        StopWatching();
    if (m_onOpened)
        m_onOpened();
    return true;
}

void CDbxFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd); // releases the lock as well
        m_fd = -1;
    }
    m_length = 0;
    m_cacheFill = 0;
    m_changed = false;
    StopWatching();
}

qint64 CDbxFile::ReadDirect(quint64 offset, void* buffer, std::size_t length)
{
    const qint64 got = ReadShared(offset, buffer, length);
    if (got < 0 && m_fd >= 0)
        ++m_readErrors;
    return got;
}

bool CDbxFile::OnSharedFileSystem(int fd)
{
    // Writes by another machine to a shared file leave no note here.
    struct statfs fs {};
    return ::fstatfs(fd, &fs) != 0 || fs.f_type == kNfs || fs.f_type == kSmb || fs.f_type == kCifs
        || fs.f_type == kSmb2 || fs.f_type == kFuse || fs.f_type == kNineP || fs.f_type == kCeph;
}

bool CDbxFile::WatchWrites(const QByteArray& native)
{
    m_writeNotes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_writeNotes >= 0 && ::inotify_add_watch(m_writeNotes, native.constData(), IN_MODIFY) >= 0)
        return true;
    StopWatching();
    return false;
}

void CDbxFile::StopWatching()
{
    if (m_writeNotes >= 0) {
        ::close(m_writeNotes);
        m_writeNotes = -1;
    }
    m_written = false;
}

bool CDbxFile::WriteNoted() const
{
    alignas(inotify_event) char notes[4096];
    while (m_writeNotes >= 0 && !m_written) {
        const ssize_t got = ::read(m_writeNotes, notes, sizeof(notes));
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* note = reinterpret_cast<const inotify_event*>(notes + at);
            // A lost note may have been a write.
            m_written = m_written || (note->mask & (IN_MODIFY | IN_Q_OVERFLOW)) != 0;
            at += ssize_t(sizeof(inotify_event) + note->len);
        }
    }
    return m_written;
}

bool CDbxFile::ChangedSinceOpen() const
{
    struct stat st {};
    if (m_changed || m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return m_changed;
    // A write through a shared memory mapping leaves no note, but it moves the modification
    // time, as a write or a touch does. The status change time alone moves for a chmod, a link
    // made or removed, an extended attribute set, which change no byte, and for a write whose
    // modification time was set back (a copy that keeps times): the note of the write tells
    // them apart. Where there is none to be had, any change counts.
    m_changed = quint64(st.st_size) != m_length || Nanoseconds(st.st_mtim) != m_opened.modified || WriteNoted()
             || (Nanoseconds(st.st_ctim) != m_openedStatusChanged && m_writeNotes < 0);
    return m_changed;
}

qint64 CDbxFile::ReadShared(quint64 offset, void* buffer, std::size_t length) const
{
    if (m_fd < 0)
        return -1;
    m_bytesRequested.fetch_add(length, std::memory_order_relaxed);
    const quint64 failBegin = m_failBegin;
    const quint64 failEnd = m_failEnd;
    if (failEnd > failBegin && offset < failEnd && offset + length > failBegin) {
        errno = EIO;
        return -1;
    }
    std::size_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < length) {
        const ssize_t got = ::pread(m_fd, out + done, length - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    if (done < length && offset + done < m_length) {
        errno = EIO; // the file was cut since it was opened
        return -1;
    }
    return qint64(done);
}

qint64 CDbxFile::ReadAt(quint64 offset, void* buffer, std::size_t length)
{
    if (m_fd < 0)
        return -1;
    if (offset >= m_length || length == 0)
        return 0;
    if (length > kCachedReadMax)
        return ReadDirect(offset, buffer, length);
    const bool hit = offset >= m_cacheOffset && offset + length <= m_cacheOffset + m_cacheFill;
    if (!hit) {
        // Chains are followed forwards: start the window at the offset, and widen it while the
        // reads go on from the last window.
        const bool onwards = m_cacheFill > 0 && offset >= m_cacheOffset && offset <= m_cacheOffset + m_cacheFill + kDbxReadOnwardsGap;
        m_cacheSize = onwards ? std::min(m_cacheSize * 2, kMaxCacheSize) : kCacheSize;
        const std::size_t size = std::max(m_cacheSize, length);
        if (m_cache.size() < size)
            m_cache.resize(size);
        const quint64 start = offset;
        const qint64 got = ReadShared(start, m_cache.data(), size);
        if (got < 0) {
            // The window may reach a bad sector that the wanted bytes do not: read just those.
            m_cacheFill = 0;
            return ReadDirect(offset, buffer, length);
        }
        m_cacheOffset = start;
        m_cacheFill = std::size_t(got);
        if (offset >= m_cacheOffset + m_cacheFill)
            return 0;
    }
    const std::size_t available = std::min<std::size_t>(length, m_cacheOffset + m_cacheFill - offset);
    std::memcpy(buffer, m_cache.data() + (offset - m_cacheOffset), available);
    return qint64(available);
}
