#pragma once
// The store namespace over a Maildir++ tree: the root is the store's root folder (id 0) and
// the directory ".A.B" under it is the folder B under A. Folders that other mail programs made
// are listed too and get ids when first seen.
#include "platform/maildir/StoreIds.h"
#include "platform/maildir/StoreNamespace.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class CMaildirStoreNamespace final : public IStoreNamespace
{
public:
    HRESULT Initialize(const QString& rootPath) override;
    QString InitializeError() const override { return m_initializeError; }
    HRESULT OpenFolder(STOREFOLDERID folderId, std::shared_ptr<IStoreFolder>& folder) override;
    HRESULT CreateFolder(STOREFOLDERID parent, const QString& name, STOREFOLDERID& newId) override;
    HRESULT GetFolderProperties(STOREFOLDERID folderId, FOLDERPROPS& props) override;
    HRESULT GetFirstSubFolder(STOREFOLDERID folderId, FOLDERPROPS& props, HENUMSTORE& handle) override;
    HRESULT GetNextSubFolder(HENUMSTORE handle, FOLDERPROPS& props) override;
    HRESULT GetSubFolderClose(HENUMSTORE handle) override;

    // The folder's directory, or nothing for an unknown id.
    std::optional<QString> FolderPath(STOREFOLDERID folderId);

private:
    struct Enumeration
    {
        std::vector<FOLDERPROPS> folders;
        std::size_t next = 0;
    };

    // Re-reads the ids and the folder directories; new directories get ids. Call with the
    // store lock held.
    bool Refresh();
    // The directory name of a folder ("" for the root); refreshes once for an unknown id.
    std::optional<QByteArray> DirOf(STOREFOLDERID folderId);
    std::vector<QByteArray> ScanFolderDirs() const;
    std::vector<FOLDERPROPS> Children(const QByteArray& parentDir) const;
    QByteArray NativePath(const QByteArray& dir) const;
    HRESULT CreateFolderLocked(STOREFOLDERID parent, const QString& name, STOREFOLDERID& newId);
    // Makes the folder directory `dir` with its marker and gives it an id, keeping `wholeName`
    // when `dir` holds a shortened one; STORE_E_ALREADYEXISTS when the entry exists, and nothing
    // is left behind by a failure.
    HRESULT MakeFolder(const QByteArray& dir, STOREFOLDERID& newId, const QString& wholeName = {});
    // Opens or creates the root; on failure the reason goes to m_initializeError.
    bool OpenRoot(const QString& root);

    QString m_root; // empty until Initialize succeeds
    QString m_initializeError;
    qsizetype m_nameMax = 0; // the longest directory entry name under the root
    std::optional<CStoreIds> m_ids;
    std::vector<QByteArray> m_dirs; // folder directories seen by the last refresh
    std::map<HENUMSTORE, Enumeration> m_enums;
    HENUMSTORE m_nextHandle = 1;
};
