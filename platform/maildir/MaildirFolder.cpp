/*
 * Delivers messages into one Maildir folder. CreateStream opens a new owner-only file in tmp/
 * under a unique name and hands it to a CMaildirStream, which writes through WriteAll and
 * remembers any short write. CommitStream then syncs and closes that file and moves it into cur/
 * under a fresh unique name plus the flags' info part, never replacing an existing file. A stream
 * destroyed without a commit closes and unlinks its tmp/ file.
 */
#include "platform/maildir/MaildirFolder.h"
#include "platform/files/WriteAll.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How many fresh names a create or a commit tries before giving up, when every name it makes is
// already taken.
constexpr int kNameAttempts = 16;

QByteArray HostNameForMaildir()
{
    char host[256] = {};
    // One byte less than the buffer is passed, so the zeroed last byte still ends the string when
    // the name is cut short.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return "localhost";
    QByteArray out;
    for (const char* p = host; *p; ++p) {
        // '/' and ':' cannot stand in a Maildir name; the usual octal escapes.
        if (*p == '/')
            out += "\\057";
        else if (*p == ':')
            out += "\\072";
        else
            out += *p;
    }
    return out;
}

// time.MusecPpidQn.host: unique within this process by the counter, across processes by the pid
// and across machines by the host name.
QByteArray UniqueBaseName()
{
    // Shared by every call in the process, so two calls in the same microsecond still get
    // different Q numbers.
    static std::atomic<quint64> counter { 0 };
    static const QByteArray host = HostNameForMaildir();
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // For example "100.M250P42Q3.host": seconds, then microseconds, then pid, then counter, then
    // the escaped host name.
    return QByteArray::number(qint64(now.tv_sec)) + ".M" + QByteArray::number(qint64(now.tv_nsec / 1000)) + 'P'
        + QByteArray::number(qint64(::getpid())) + 'Q' + QByteArray::number(++counter) + '.' + host;
}

// Renames without ever replacing an existing file; falls back to link and unlink where the file
// system does not support the no-replace rename. Sets errno to EEXIST when the target exists.
bool MoveNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS means the kernel or file system lacks RENAME_NOREPLACE; any other error,
    // EEXIST included, is passed on. link() fails with EEXIST on an existing target, so the
    // fallback keeps the no-replace rule.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

CMaildirStream::CMaildirStream(const CMaildirFolder* folder, int fd, QByteArray tmpPath, MESSAGEID id)
    : m_folder(folder)
    , m_fd(fd)
    , m_tmpPath(std::move(tmpPath))
    , m_id(id)
{
}

CMaildirStream::~CMaildirStream()
{
    Discard();
}

void CMaildirStream::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Only a stream that was never committed owns its tmp/ file; after a commit the file lives on
    // in cur/.
    if (!m_committed && !m_tmpPath.isEmpty())
        ::unlink(m_tmpPath.constData());
    m_tmpPath.clear();
}

HRESULT CMaildirStream::Write(const void* data, quint32 length, quint32* written)
{
    quint32 done = 0;
    const auto* bytes = static_cast<const char*>(data);
    if (m_fd < 0 || (length > 0 && !data)) {
        m_failed = true;
    } else {
        done = quint32(WriteAll(m_fd, bytes, length));
        // The failure sticks: one short write makes CommitStream refuse the whole message, even if
        // later writes succeed.
        m_failed = m_failed || done < length;
    }
    if (written)
        *written = done;
    // A zero-length write to an open stream is S_OK.
    return done == length && m_fd >= 0 ? S_OK : STG_E_WRITEFAULT;
}

CMaildirFolder::CMaildirFolder(const QString& path)
    : m_path(QFile::encodeName(path))
{
}

QByteArray CMaildirFolder::InfoForFlags(quint32 flags)
{
    QByteArray info = ":2,";
    if (flags & MSG_FLAGGED)
        info += 'F';
    if (!(flags & MSG_UNREAD))
        info += 'S';
    return info;
}

HRESULT CMaildirFolder::CreateStream(std::unique_ptr<IStream>& stream, MESSAGEID& messageId)
{
    stream.reset();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray tmpPath = m_path + "/tmp/" + UniqueBaseName();
        // O_EXCL makes a clash with an existing file fail with EEXIST rather than reuse it; that
        // case alone is retried with a new name.
        const int fd = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return E_FAIL;
        }
        // Ids are counted per folder object, starting at 1.
        messageId = m_nextMessageId++;
        stream.reset(new CMaildirStream(this, fd, tmpPath, messageId));
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CMaildirFolder::CommitStream(quint32 flags, IStream& stream, MESSAGEID messageId)
{
    auto* own = dynamic_cast<CMaildirStream*>(&stream);
    // Only an open, uncommitted stream that this folder created, with the id it was given, can be
    // committed.
    if (!own || own->m_folder != this || own->m_id != messageId || own->m_committed || own->m_fd < 0)
        return E_INVALIDARG;
    // A message that lost bytes on the way in is not delivered.
    if (own->m_failed)
        return E_FAIL;
    const int fd = own->m_fd;
    // The descriptor is taken from the stream first, so its Discard never closes it a second time.
    // If the commit then fails, the stream still holds its tmp path and unlinks that file when
    // destroyed.
    own->m_fd = -1;
    // The data is synced before the rename, so a message never shows up in cur/ with bytes still
    // unwritten.
    const bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced)
        return E_FAIL;
    const QByteArray info = InfoForFlags(flags);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray target = m_path + "/cur/" + UniqueBaseName() + info;
        if (MoveNoReplace(own->m_tmpPath, target)) {
            own->m_committed = true;
            own->m_tmpPath.clear();
            return S_OK;
        }
        // Only a name clash gets a new name; any other failure ends the commit.
        if (errno != EEXIST)
            break;
    }
    return E_FAIL;
}
