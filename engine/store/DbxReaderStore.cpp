// The engine's side of saving into the mail store: opening the target folder of a file and
// copying each message file into it.
#include "engine/dbx/DbxReader.h"

#include "platform/maildir/StoreNamespace.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr quint32 kImportPiece = 512;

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
    // Read-only and exclusive, the same way the .dbx file is opened.
    CDbxFile input;
    if (!input.Open(path))
        return false;
    std::unique_ptr<IStream> stream;
    MESSAGEID messageId = 0;
    if (FAILED(m_pOeFolder->CreateStream(stream, messageId)) || !stream)
        return false;

    // One fixed buffer, one store write per piece. The last write decides; a piece that cannot
    // be read means the message would be stored damaged, so it is not committed either.
    unsigned char buffer[kImportPiece];
    const quint64 length = input.GetLength();
    HRESULT hr = S_OK;
    bool readFailed = false;
    for (quint64 offset = 0; offset < length; offset += kImportPiece) {
        const quint32 piece = quint32(std::min<quint64>(kImportPiece, length - offset));
        if (input.ReadDirect(offset, buffer, piece) != qint64(piece)) {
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
