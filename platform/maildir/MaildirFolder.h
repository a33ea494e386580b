#pragma once
// One Maildir folder of the store and the stream of a message being delivered into it: the
// bytes go to an owner-only file in tmp/, and a commit renames that file into cur/ under a new
// unique name whose info part carries the flags. A stream dropped without a commit removes
// its file.
#include "platform/maildir/StoreNamespace.h"

#include <QByteArray>
#include <QString>

class CMaildirFolder;

class CMaildirStream final : public IStream
{
public:
    ~CMaildirStream() override;
    CMaildirStream(const CMaildirStream&) = delete;
    CMaildirStream& operator=(const CMaildirStream&) = delete;

    HRESULT Write(const void* data, quint32 length, quint32* written) override;

private:
    friend class CMaildirFolder;
    CMaildirStream(const CMaildirFolder* folder, int fd, QByteArray tmpPath, MESSAGEID id);
    void Discard();

    const CMaildirFolder* m_folder; // identifies the folder that may commit it
    int m_fd;
    QByteArray m_tmpPath;
    MESSAGEID m_id;
    bool m_failed = false;
    bool m_committed = false;
};

class CMaildirFolder final : public IStoreFolder
{
public:
    // `path`: the folder directory, holding cur/, new/ and tmp/.
    explicit CMaildirFolder(const QString& path);

    HRESULT CreateStream(std::unique_ptr<IStream>& stream, MESSAGEID& messageId) override;
    HRESULT CommitStream(quint32 flags, IStream& stream, MESSAGEID messageId) override;

    // The Maildir info part for the MSG_* flags: ":2," plus 'F' when flagged and 'S' when not
    // unread.
    static QByteArray InfoForFlags(quint32 flags);

private:
    QByteArray m_path; // file-system encoding
    MESSAGEID m_nextMessageId = 1;
};
