#pragma once
// A small tmpfs mounted on a temporary folder for the life of the object: a disk that really
// fills up. Mounting needs root with the right to mount (not every container has it); tests
// that cannot mount say so and fall back to an injected write failure or skip.
#include <QString>
#include <QTemporaryDir>

class TmpfsMount
{
public:
    // On a temporary folder of its own, or over the folder `onto` (which its files then hide).
    explicit TmpfsMount(qint64 bytes, const QString& onto = QString());
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool IsMounted() const { return m_mounted; }
    QString Path() const { return m_path; }
    // Why it could not be mounted, for the skip message.
    QString Error() const { return m_error; }
    // Makes the mounted file system read-only: nothing in it can be changed or removed any more,
    // not even by root.
    bool RemountReadOnly() const;
    // Writes a file of zeros until no more than `bytes` stay free (tmpfs counts whole pages).
    bool LeaveFree(qint64 bytes) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};
