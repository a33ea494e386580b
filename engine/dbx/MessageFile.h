#pragma once
// A save's message file in the private temporary folder, handed by the engine to the save
// callback. Whoever holds it owns the file: it is removed when let go, and until then its bytes
// count with the files still being decoded, so that a saver that falls behind holds the run up
// rather than filling the temporary folder.
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// The bytes of the message files that savers hold; shared by the engine and the files it hands out.
class CHeldFileBytes
{
public:
    void Add(quint64 bytes);
    void Release(quint64 bytes);
    quint64 Bytes() const;
    // Waits at most `wait` for a held file to be let go.
    void WaitForRelease(std::chrono::milliseconds wait);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    quint64 m_bytes = 0;
    quint64 m_releases = 0;
};

class CMessageFile
{
public:
    CMessageFile() = default;
    // Holds the file at `path`, counted as `bytes` in `held` until it is let go.
    CMessageFile(QString path, quint64 bytes, std::shared_ptr<CHeldFileBytes> held);
    ~CMessageFile() { Remove(); }
    CMessageFile(CMessageFile&& other) noexcept;
    CMessageFile& operator=(CMessageFile&& other) noexcept;
    CMessageFile(const CMessageFile&) = delete;
    CMessageFile& operator=(const CMessageFile&) = delete;

    bool IsEmpty() const { return m_path.isEmpty(); }
    const QString& Path() const { return m_path; }
    // Removes the file now; the holder is empty after.
    void Remove();
    // Lets the file go without removing it: it was moved out of the temporary folder.
    void Release();

private:
    QString m_path;
    quint64 m_bytes = 0;
    std::shared_ptr<CHeldFileBytes> m_held;
};
