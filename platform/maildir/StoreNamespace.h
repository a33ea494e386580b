#pragma once
// The mail store's interfaces: a namespace of folders, a folder that takes new messages, and a
// message stream. The program's store is a Maildir++ tree (CreateMaildirStoreNamespace); the
// interfaces are abstract so that tests can stand in for a failing store.
#include "platform/maildir/StoreTypes.h"

#include <QString>

#include <memory>

// The bytes of one new message, written in order.
class IStream
{
public:
    virtual ~IStream() = default;
    // Appends `length` bytes; `written` (optional) receives how many were stored.
    virtual HRESULT Write(const void* data, quint32 length, quint32* written) = 0;
};

// A folder of the store. Dropping a stream that was not committed leaves nothing behind.
class IStoreFolder
{
public:
    virtual ~IStoreFolder() = default;
    virtual HRESULT CreateStream(std::unique_ptr<IStream>& stream, MESSAGEID& messageId) = 0;
    // Turns the stream's bytes into a new message of this folder with the given MSG_* flags.
    virtual HRESULT CommitStream(quint32 flags, IStream& stream, MESSAGEID messageId) = 0;
};

class IStoreNamespace
{
public:
    virtual ~IStoreNamespace() = default;
    // Opens the store at `rootPath`, creating an empty one when there is none.
    virtual HRESULT Initialize(const QString& rootPath) = 0;
    // Why the last Initialize failed, in words for the user ("it is a file, not a folder");
    // empty when it did not fail or the store cannot tell.
    virtual QString InitializeError() const { return {}; }
    virtual HRESULT OpenFolder(STOREFOLDERID folderId, std::shared_ptr<IStoreFolder>& folder) = 0;
    // Creates the folder `name` under `parent`; fails when the parent already holds that name.
    // A name too long for the store may be shortened, its end kept, and is then numbered when
    // the shortened name is taken: the new folder's name is in GetFolderProperties.
    virtual HRESULT CreateFolder(STOREFOLDERID parent, const QString& name, STOREFOLDERID& newId) = 0;
    virtual HRESULT GetFolderProperties(STOREFOLDERID folderId, FOLDERPROPS& props) = 0;
    // Sub-folder enumeration: S_FALSE when there is no (further) sub-folder. The first call
    // hands out a handle even then; GetSubFolderClose releases it.
    virtual HRESULT GetFirstSubFolder(STOREFOLDERID folderId, FOLDERPROPS& props, HENUMSTORE& handle) = 0;
    virtual HRESULT GetNextSubFolder(HENUMSTORE handle, FOLDERPROPS& props) = 0;
    virtual HRESULT GetSubFolderClose(HENUMSTORE handle) = 0;
};

// A new, uninitialised namespace over a Maildir++ tree.
std::shared_ptr<IStoreNamespace> CreateMaildirStoreNamespace();

// The store root used when the settings name none: ~/Maildir.
QString DefaultStoreRoot();
