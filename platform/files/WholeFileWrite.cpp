#include "platform/files/WholeFileWrite.h"
#include "platform/files/WriteAll.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNameAttempts = 100;

// Milliseconds since the epoch, the precision of QFileInfo's times that QSettings compares.
qint64 Milliseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// The file being written beside the old one; removed unless it took the old one's place.
class CNewFile
{
public:
    // Opens a fresh name beside `target`, never through a link: owner-only until it has the old
    // file's mode; with no old file, the mode any new file gets. A drive that refuses a change of
    // mode (a FAT stick, some network file systems) keeps it owner-only, which loses nothing.
    CNewFile(const QByteArray& target, const struct stat* old, bool ownerOnly)
    {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            m_path = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          old || ownerOnly ? 0600 : 0666);
            if (m_fd >= 0)
                break;
            m_path.clear(); // not ours
            if (errno != EEXIST)
                return;
        }
        if (m_fd >= 0 && old && !ownerOnly)
            (void)::fchmod(m_fd, old->st_mode & 07777);
    }
    ~CNewFile()
    {
        if (m_fd >= 0)
            Fail();
        const int error = errno;
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
        errno = error;
    }
    CNewFile(const CNewFile&) = delete;
    CNewFile& operator=(const CNewFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    bool Write(const QByteArray& data)
    {
        return m_fd >= 0 && (WriteAll(m_fd, data.constData(), std::size_t(data.size())) == std::size_t(data.size()) || Fail());
    }

    // A modification time QSettings tells apart from the old file's: the clock that stamps files
    // moves in steps of some milliseconds, and a user may have set a later time.
    bool MakeLaterThan(const struct stat& old)
    {
        struct stat now {};
        if (::fstat(m_fd, &now) != 0)
            return Fail();
        const qint64 later = Milliseconds(old.st_mtim) + 1;
        if (Milliseconds(now.st_mtim) >= later)
            return true;
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(later / 1000), long(later % 1000) * 1000000}};
        return ::futimens(m_fd, times) == 0 || Fail();
    }

    // On the disk, closed, and in the old file's place.
    bool Commit(const QByteArray& target)
    {
        if (::fsync(m_fd) != 0)
            return Fail();
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 || ::rename(m_path.constData(), target.constData()) != 0)
            return false;
        m_path.clear();
        return true;
    }

private:
    // Closes the file, keeping the errno of the step that failed.
    bool Fail()
    {
        const int error = errno;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        errno = error;
        return false;
    }

    QByteArray m_path;
    int m_fd = -1;
};

} // namespace

int WriteWholeFile(const QString& path, const QByteArray& data, bool ownerOnly)
{
    // Through a link, its target is replaced, not the link.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QByteArray target = QFile::encodeName(canonical.isEmpty() ? path : canonical);
    struct stat old {};
    const bool hadOld = ::stat(target.constData(), &old) == 0;
    if (!hadOld && errno != ENOENT)
        return errno;
    CNewFile file(target, hadOld ? &old : nullptr, ownerOnly);
    if (file.IsOpen() && file.Write(data) && (!hadOld || file.MakeLaterThan(old)) && file.Commit(target))
        return 0;
    return errno ? errno : EIO;
}
