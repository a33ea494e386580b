#pragma once
// The program's private temporary folder and owner-only files in it: recovered mail must not be
// readable by other users of the machine.
#include <QString>
#include <QtGlobal>

#include <cstddef>

struct iovec;

// The folder, ending with the native separator. Created owner-only (0700) under the system's
// temporary folder (/tmp where TMPDIR names no folder) on first use; a folder of that name that
// is not ours and private is not used: a fresh private folder stands in for it.
QString DbxTempDir();

// The name DbxTempDir() takes when it can: the same for every run of this user under the same
// system temporary folder, read anew at each call. Not made here.
QString DbxOwnTempDirPath();

// Tests: from now on the private files of this process take at most `bytes` more bytes in all;
// a write past that fails as on a full disk (ENOSPC). A negative value lifts the limit.
void SetPrivateWriteBudget(qint64 bytes);

// Whether a process of that id exists (one of another user counts).
bool ProcessIsRunning(qint64 pid);

// Removes the message files "part<pid>-N.eml" that runs which have ended left in `dir` (a kill
// stops a run before it renames or removes them). Files of running processes are kept.
// Returns the number removed.
int RemoveEndedRunsMessageFiles(const QString& dir);

// A file opened for writing, created owner-only (0600), truncated, never through a symbolic
// link. Writes are buffered; Close() reports whether every byte reached the file.
class CPrivateFileWriter
{
public:
    CPrivateFileWriter() = default;
    ~CPrivateFileWriter();
    CPrivateFileWriter(const CPrivateFileWriter&) = delete;
    CPrivateFileWriter& operator=(const CPrivateFileWriter&) = delete;

    bool Open(const QString& path);
    // A file with no name in `folder`, for reading and writing, gone once closed; false where the
    // folder cannot hold one.
    bool OpenScratch(const QString& folder);
    bool Write(const void* data, std::size_t length);
    // Writes at `offset`, past the buffer: several threads may do so at once, each over its own
    // bytes. A failure is the caller's to remember (Close does not report it).
    bool WriteAt(const void* data, std::size_t length, quint64 offset) const;
    // Reads back what WriteAt wrote: the bytes read, -1 on an error.
    qint64 ReadAt(void* data, std::size_t length, quint64 offset) const;
    // The same into several places, one after another: the bytes read, -1 on an error.
    qint64 ReadAt(const struct iovec* parts, int count, quint64 offset) const;
    // Cuts the file to `length` bytes (what the buffer holds is written first).
    bool Truncate(quint64 length);
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    bool Flush();

    int m_fd = -1;
    bool m_bFailed = false;
    std::size_t m_fill = 0;
    unsigned char m_buffer[64 * 1024];
};
