/*
 * Mounts a size-limited tmpfs for a test and detaches it in the destructor. A failed mount leaves
 * its reason in m_error instead of throwing. Every later call checks m_mounted first, so an
 * unmounted object just answers false.
 */
#include "TmpfsMount.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

TmpfsMount::TmpfsMount(qint64 bytes, const QString& onto)
    : m_path(onto.isEmpty() ? m_dir.path() : onto)
{
    if (onto.isEmpty() && !m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // E.g. bytes 1048576 gives "size=1048576,mode=0700".
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error = QStringLiteral("cannot mount a tmpfs here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

TmpfsMount::~TmpfsMount()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

bool TmpfsMount::RemountReadOnly() const
{
    return m_mounted
        && ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool TmpfsMount::LeaveFree(qint64 bytes) const
{
    struct statvfs fs {};
    if (!m_mounted || ::statvfs(QFile::encodeName(m_path).constData(), &fs) != 0)
        return false;
    // f_bavail counts the blocks free to unprivileged users, each of f_frsize bytes.
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    // Already at or below the target, so nothing is written.
    if (free <= bytes)
        return true;
    QFile filler(m_path + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    // E.g. 10 MB free and bytes = 1 MB writes one 9 MB filler file.
    const QByteArray zeros(qsizetype(free - bytes), '\0');
    return filler.write(zeros) == zeros.size() && filler.flush();
}
