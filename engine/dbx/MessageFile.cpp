/*
 * Implements the shared count of held message-file bytes and the owning file handle.
 * CHeldFileBytes keeps a mutex-guarded byte total and a release counter. Each CMessageFile adds
 * its bytes when built and gives them back exactly once, through Remove or Release. Moves hand
 * over the path, bytes and counter and leave the source empty, so the source's destructor neither
 * unlinks nor releases.
 */
#include "engine/dbx/MessageFile.h"

#include <QFile>

#include <utility>
#include <unistd.h>

void CHeldFileBytes::Add(quint64 bytes)
{
    const std::lock_guard lock(m_mutex);
    m_bytes += bytes;
}

void CHeldFileBytes::Release(quint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_bytes -= bytes;
        ++m_releases;
    }
    m_released.notify_all();
}

quint64 CHeldFileBytes::Bytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

void CHeldFileBytes::WaitForRelease(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    // Waking on a changed release count rather than on the byte total means any release since the
    // call counts, even if an Add brought the total back up meanwhile.
    const quint64 seen = m_releases;
    m_released.wait_for(lock, wait, [&] { return m_releases != seen; });
}

CMessageFile::CMessageFile(QString path, quint64 bytes, std::shared_ptr<CHeldFileBytes> held)
    : m_path(std::move(path))
    , m_bytes(bytes)
    , m_held(std::move(held))
{
    if (m_held)
        m_held->Add(m_bytes);
}

CMessageFile::CMessageFile(CMessageFile&& other) noexcept
    : m_path(std::exchange(other.m_path, QString()))
    , m_bytes(std::exchange(other.m_bytes, 0))
    , m_held(std::move(other.m_held))
{
}

CMessageFile& CMessageFile::operator=(CMessageFile&& other) noexcept
{
    if (this != &other) {
        // The file held here is deleted and its bytes given back before the other's are taken,
        // else it would stay counted for good.
        Remove();
        m_path = std::exchange(other.m_path, QString());
        m_bytes = std::exchange(other.m_bytes, 0);
        m_held = std::move(other.m_held);
    }
    return *this;
}

void CMessageFile::Remove()
{
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    Release();
}

void CMessageFile::Release()
{
    if (m_held)
        m_held->Release(m_bytes);
    // Clearing the bytes and holder makes a later Remove or Release give nothing back twice.
    m_path.clear();
    m_bytes = 0;
    m_held.reset();
}
