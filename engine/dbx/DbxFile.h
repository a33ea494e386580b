#pragma once
// The .dbx file as the engine reads it: opened read-only and locked against other openers,
// read by absolute offset through a read cache that widens while the reads go on forwards.
// Never written.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

// Opens a regular file read-only and never blocks: a FIFO, a device, a socket or a folder named
// like a .dbx file is refused at once. The descriptor then reads as usual; -1 when refused.
int OpenRegularFileForReading(const QString& path, quint64& length);
// Whether OpenRegularFileForReading succeeds (the file is closed again).
bool CanOpenRegularFile(const QString& path);

// Which file a name led to and as what: another file put in its place, or the file cut, written
// or touched since, differs in one of these.
struct DbxFileIdentity
{
    quint64 size = 0;
    qint64 modified = 0; // nanoseconds
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const DbxFileIdentity&) const = default;
};

class CDbxFile
{
public:
    CDbxFile() = default;
    ~CDbxFile();
    CDbxFile(const CDbxFile&) = delete;
    CDbxFile& operator=(const CDbxFile&) = delete;

    // Opens an existing file for reading only, with a non-blocking exclusive advisory lock.
    // False when the file is missing, unreadable, not a regular file or held by another opener.
    bool Open(const QString& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    quint64 GetLength() const { return m_length; }
    // Differs for every Open in the process: what was read from one opening is not taken for another's.
    quint64 OpenSerial() const { return m_openSerial; }
    // The file as it was when it was opened.
    const DbxFileIdentity& OpenedIdentity() const { return m_opened; }

    // Copies up to `length` bytes from `offset`; returns the number of bytes delivered
    // (fewer at the end of the file, -1 on a read error).
    qint64 ReadAt(quint64 offset, void* buffer, std::size_t length);
    // Reads straight into the buffer, bypassing the cache (for large sequential reads).
    qint64 ReadDirect(quint64 offset, void* buffer, std::size_t length);

    // A read for other threads: no cache, no count (the caller adds its errors with
    // AddReadErrors). Safe while the file stays open. Bytes the file held when it was opened but
    // no longer holds (another program cut it: the lock is advisory) fail like a bad sector.
    qint64 ReadShared(quint64 offset, void* buffer, std::size_t length) const;
    void AddReadErrors(quint64 count) { m_readErrors += count; }

    // Reads that returned -1 since the file was opened: the disk failed (EIO and the like),
    // as opposed to a read that ends at the end of the file.
    quint64 GetReadErrorCount() const { return m_readErrors; }

    // Whether another program cut the file since it was opened, wrote to it or touched it: what
    // was read may not be what the file holds. A moved modification time or size counts. A
    // change of its status alone (its mode, links, extended attributes) is none; a write whose
    // modification time was put back is told apart from it by the kernel's note of the write.
    // Where the file system gives no notes (a network share), any change of the times counts.
    // Once true, true until the file is closed: a time set back again undoes no change.
    bool ChangedSinceOpen() const;

    // Tests: every read that touches [begin, end) fails with EIO, as on a disk with bad
    // sectors. Kept across Open; an empty range turns it off. May be set while other threads read.
    void SetFailingRange(quint64 begin, quint64 end)
    {
        m_failBegin = begin;
        m_failEnd = end;
    }
    // Tests: bytes the disk was asked for since the file was opened, by every thread.
    quint64 BytesRequested() const { return m_bytesRequested.load(); }
    // Tests: runs at the end of every successful Open, before the file is read.
    void SetOnOpened(std::function<void()> onOpened) { m_onOpened = std::move(onOpened); }

private:
    static bool OnSharedFileSystem(int fd);
    // Asks the kernel to note writes to the file the name leads to; false when it cannot.
    bool WatchWrites(const QByteArray& native);
    void StopWatching();
    // Whether a write (or a lost note) was noted since the watch was made.
    bool WriteNoted() const;

    int m_fd = -1;
    quint64 m_length = 0;
    std::vector<unsigned char> m_cache;
    quint64 m_cacheOffset = 0;
    std::size_t m_cacheFill = 0;
    std::size_t m_cacheSize = 0; // the next window's size
    quint64 m_readErrors = 0;
    DbxFileIdentity m_opened;
    qint64 m_openedStatusChanged = 0; // nanoseconds
    std::atomic<quint64> m_failBegin{0};
    std::atomic<quint64> m_failEnd{0};
    mutable std::atomic<quint64> m_bytesRequested{0};
    // The kernel's notes of writes to the file since it was opened (inotify); -1: none to be had.
    int m_writeNotes = -1;
    mutable bool m_written = false; // a write was noted
    mutable bool m_changed = false; // ChangedSinceOpen found a change
    std::function<void()> m_onOpened;
    quint64 m_openSerial = 0;
};
