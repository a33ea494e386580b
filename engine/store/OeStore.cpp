#include "engine/store/OeStore.h"

COeStore::COeStore(StoreNamespaceFactory factory)
    : m_factory(factory ? std::move(factory) : StoreNamespaceFactory(&CreateMaildirStoreNamespace))
{
}

COeStore::~COeStore() = default;

bool COeStore::Initialize(IOeFolderTree* tree, const QString& storeRoot)
{
    if (!tree || storeRoot.isEmpty()) {
        SetLastError(kErrInitialize);
        return false;
    }
    m_pNamespace = m_factory();
    if (!m_pNamespace) {
        SetLastError(kErrCreate);
        return false;
    }
    // On failure the namespace stays until the destructor.
    if (FAILED(m_pNamespace->Initialize(storeRoot))) {
        SetLastError(kErrOpen);
        return false;
    }
    m_pTree = tree;
    return true;
}

void COeStore::FillFolderTree(STOREFOLDERID folderId, OeTreeItem parent)
{
    if (!m_pNamespace || !m_pTree)
        return;
    FOLDERPROPS props;
    HENUMSTORE handle = 0;
    HRESULT hr = m_pNamespace->GetFirstSubFolder(folderId, props, handle);
    while (SUCCEEDED(hr) && hr != S_FALSE) {
        if (handle == 0)
            return;
        const OeTreeItem item = m_pTree->InsertItem(parent, props.szName, kFolderImage, kFolderImage);
        m_pTree->SetCheck(item, true);
        m_pTree->SetItemData(item, props.dwFolderId);
        FillFolderTree(props.dwFolderId, item);
        hr = m_pNamespace->GetNextSubFolder(handle, props);
    }
    if (handle != 0)
        m_pNamespace->GetSubFolderClose(handle);
}
