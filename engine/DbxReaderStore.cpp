// The engine's side of saving into the mail store: opening the target folder of a file and
// copying each message file into it.
#include "engine/DbxReader.h"

#include "platform/StoreNamespace.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 kImportPiece = 512;

// A message file opened read-only under an exclusive advisory lock.
class CLockedInput
{
public:
    explicit CLockedInput(const QString& path)
    {
        const QByteArray native = QFile::encodeName(path);
        m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            return;
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_length = quint64(st.st_size);
    }
    ~CLockedInput()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CLockedInput(const CLockedInput&) = delete;
    CLockedInput& operator=(const CLockedInput&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    quint64 Length() const { return m_length; }

    // Reads exactly `length` bytes at `offset`; false on an error or a short file.
    bool ReadExact(quint64 offset, unsigned char* buffer, quint32 length) const
    {
        quint32 done = 0;
        while (done < length) {
            const ssize_t n = ::pread(m_fd, buffer + done, length - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += quint32(n);
        }
        return true;
    }

private:
    int m_fd = -1;
    quint64 m_length = 0;
};

} // namespace

void CDbxReader::OpenOeFolder(IStoreNamespace& store, quint32 folderId)
{
    std::shared_ptr<IStoreFolder> folder;
    if (FAILED(store.OpenFolder(folderId, folder)) || !folder)
        return;
    // Only confirms the folder.
    FOLDERPROPS props;
    if (FAILED(store.GetFolderProperties(folderId, props)))
        return;
    m_pOeFolder = std::move(folder);
}

bool CDbxReader::ImportIntoOeFolder(const QString& path, bool deleted)
{
    if (!m_pOeFolder)
        return false;
    CLockedInput input(path);
    if (!input.IsOpen())
        return false;
    std::unique_ptr<IStream> stream;
    MESSAGEID messageId = 0;
    if (FAILED(m_pOeFolder->CreateStream(stream, messageId)) || !stream)
        return false;

    // One fixed buffer, one store write per piece. The last write decides; a piece that cannot
    // be read means the message would be stored damaged, so it is not committed either.
    unsigned char buffer[kImportPiece];
    const quint64 length = input.Length();
    HRESULT hr = S_OK;
    bool readFailed = false;
    for (quint64 offset = 0; offset < length; offset += kImportPiece) {
        const quint32 piece = quint32(std::min<quint64>(kImportPiece, length - offset));
        if (!input.ReadExact(offset, buffer, piece)) {
            readFailed = true;
            break;
        }
        hr = stream->Write(buffer, piece, nullptr);
    }
    if (readFailed || FAILED(hr))
        return false; // the stream is dropped uncommitted
    const quint32 flags = deleted ? MSG_FLAGGED : MSG_UNREAD;
    return SUCCEEDED(m_pOeFolder->CommitStream(flags, *stream, messageId));
}
