/*
 * Creates test files of each kind AllKinds lists at a given path, plus a guard that frees a test
 * stuck opening a FIFO. Make switches on the kind and uses POSIX calls, reporting through `fifo`
 * the FIFO a reader could block on. A test hands that path to FifoHangGuard: its thread waits up
 * to the timeout on a condition variable, then opens the FIFO read-write to act as the missing
 * writer. It keeps the FIFO open until the destructor sets m_bDone under the mutex and joins the
 * thread. Fired reads m_bFired under the same mutex.
 */
#include "SpecialFiles.h"

#include <QFile>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace specialfiles {

const std::vector<KindCase>& AllKinds()
{
    // A function-local static, built once on the first call, so every caller gets the same vector.
    static const std::vector<KindCase> kinds = {
        {"regular file", Kind::Regular},
        {"FIFO", Kind::Fifo},
        {"directory", Kind::Directory},
        {"socket", Kind::Socket},
        {"dangling symbolic link", Kind::DanglingLink},
        {"symbolic link to a FIFO", Kind::LinkToFifo},
        {"symbolic link to a character device", Kind::LinkToDevice},
    };
    return kinds;
}

namespace {

bool MakeSocket(const QByteArray& native)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and a terminating zero, which the zero-initialised address
    // supplies, so a path as long as sun_path is refused.
    if (std::size_t(native.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The socket file stays after the descriptor is closed.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

} // namespace

bool Make(Kind kind, const QString& path, const QByteArray& regularBytes, QString& fifo)
{
    // Cleared first so that kinds which make no FIFO hand back an empty path.
    fifo.clear();
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Kind::Regular: {
        QFile file(path);
        // True only if the file opened and every byte was written; empty regularBytes gives an
        // empty file.
        return file.open(QIODevice::WriteOnly) && file.write(regularBytes) == regularBytes.size();
    }
    case Kind::Fifo:
        fifo = path;
        return ::mkfifo(native.constData(), 0600) == 0;
    case Kind::Directory:
        return ::mkdir(native.constData(), 0700) == 0;
    case Kind::Socket:
        return MakeSocket(native);
    case Kind::DanglingLink:
        // The link points at the path plus ".missing", which nothing here creates, so the link
        // dangles.
        return ::symlink(QFile::encodeName(path + ".missing").constData(), native.constData()) == 0;
    case Kind::LinkToFifo:
        // The FIFO sits beside the link; the guard must open this file, the link's target, to
        // release a reader.
        fifo = path + ".fifo";
        return ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0
            && ::symlink(QFile::encodeName(fifo).constData(), native.constData()) == 0;
    case Kind::LinkToDevice:
        return ::symlink("/dev/null", native.constData()) == 0;
    }
    return false;
}

FifoHangGuard::FifoHangGuard(QString fifo, int seconds)
    : m_fifo(std::move(fifo))
{
    // No FIFO means no thread; the destructor then finds the thread not joinable and skips the
    // join.
    if (m_fifo.isEmpty())
        return;
    m_thread = std::thread([this, seconds] {
        std::unique_lock lock(m_mutex);
        // True when the destructor set m_bDone before the timeout, e.g. a test done in 2 of 30
        // seconds: the thread leaves without touching the FIFO.
        if (m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_bDone; }))
            return;
        m_bFired = true;
        // Unlocked while opening so that Fired and the destructor can take the mutex meanwhile.
        lock.unlock();
        // Read and write at once: never waits itself, and gives the blocked reader its writer.
        const int fd = ::open(QFile::encodeName(m_fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        lock.lock();
        // The descriptor stays open until the guard is destroyed, so the released reader keeps its
        // writer for the rest of the test.
        m_done.wait(lock, [this] { return m_bDone; });
        if (fd >= 0)
            ::close(fd);
    });
}

FifoHangGuard::~FifoHangGuard()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the thread cannot test the predicate and then miss the notify
        // that follows.
        m_bDone = true;
    }
    m_done.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool FifoHangGuard::Fired() const
{
    std::lock_guard lock(m_mutex);
    return m_bFired;
}

} // namespace specialfiles
