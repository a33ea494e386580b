/*
 * Opens a mail store through a namespace made by the factory and copies its folder hierarchy into
 * a caller's tree. Initialize must succeed before FillStoreTree or FillFolderTree, since both
 * return without inserting anything until a tree is kept. FillStoreTree adds the checked root item
 * and hands it to FillFolderTree. FillFolderTree then walks each folder's sub-folders depth first,
 * inserting each one checked, with its folder id as item data.
 */
#include "engine/store/OeStore.h"

// An empty factory falls back to the Maildir namespace.
COeStore::COeStore(StoreNamespaceFactory factory)
    : m_factory(factory ? std::move(factory) : StoreNamespaceFactory(&CreateMaildirStoreNamespace))
{
}

COeStore::~COeStore() = default;

bool COeStore::Initialize(IOeFolderTree* tree, const QString& storeRoot)
{
    // Cleared first, so a success leaves no reason from an earlier failure.
    m_strFailureReason.clear();
    if (!tree || storeRoot.isEmpty()) {
        SetLastError(kErrInitialize);
        m_strFailureReason = QStringLiteral("no folder is set for it");
        return false;
    }
    m_pNamespace = m_factory();
    if (!m_pNamespace) {
        SetLastError(kErrCreate);
        m_strFailureReason = QStringLiteral("the store could not be started");
        return false;
    }
    // On failure the namespace stays until the destructor.
    if (FAILED(m_pNamespace->Initialize(storeRoot))) {
        SetLastError(kErrOpen);
        m_strFailureReason = m_pNamespace->InitializeError();
        if (m_strFailureReason.isEmpty())
            m_strFailureReason = QStringLiteral("it cannot be opened");
        return false;
    }
    // The tree is kept only on success; until then both fill methods do nothing.
    m_pTree = tree;
    return true;
}

OeTreeItem COeStore::FillStoreTree(const QString& rootName)
{
    if (!m_pNamespace || !m_pTree)
        return kOeTreeRoot;
    const OeTreeItem root = m_pTree->InsertItem(kOeTreeRoot, rootName, kFolderImage, kFolderImage);
    m_pTree->SetCheck(root, true);
    m_pTree->SetItemData(root, FOLDERID_ROOT);
    FillFolderTree(FOLDERID_ROOT, root);
    return root;
}

void COeStore::FillFolderTree(STOREFOLDERID folderId, OeTreeItem parent)
{
    if (!m_pNamespace || !m_pTree)
        return;
    FOLDERPROPS props;
    HENUMSTORE handle = 0;
    HRESULT hr = m_pNamespace->GetFirstSubFolder(folderId, props, handle);
    // S_FALSE means there are no more sub-folders, so a folder without children ends the loop at
    // once.
    while (SUCCEEDED(hr) && hr != S_FALSE) {
        if (handle == 0)
            return;
        const OeTreeItem item = m_pTree->InsertItem(parent, props.szName, kFolderImage, kFolderImage);
        m_pTree->SetCheck(item, true);
        m_pTree->SetItemData(item, props.dwFolderId);
        // Recursing before taking the next sibling gives the depth-first order.
        FillFolderTree(props.dwFolderId, item);
        hr = m_pNamespace->GetNextSubFolder(handle, props);
    }
    // The enumeration is closed however the loop ended, by S_FALSE or by a failure.
    if (handle != 0)
        m_pNamespace->GetSubFolderClose(handle);
}
