#pragma once
// The store client of the folder chooser: opens the mail store and lists its folders, depth
// first, into a tree.
#include "platform/maildir/StoreNamespace.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// An item of the folder tree; 0 is the tree's root.
using OeTreeItem = quintptr;
inline constexpr OeTreeItem kOeTreeRoot = 0;

// The tree the store's folders go into. The folder chooser implements it over its tree widget.
class IOeFolderTree
{
public:
    virtual ~IOeFolderTree() = default;
    // Appends an item (item data 0) after the parent's last child and returns it.
    virtual OeTreeItem InsertItem(OeTreeItem parent, const QString& text, int image, int selectedImage) = 0;
    virtual void SetCheck(OeTreeItem item, bool checked) = 0;
    virtual void SetItemData(OeTreeItem item, quint32 data) = 0;
};

using StoreNamespaceFactory = std::function<std::shared_ptr<IStoreNamespace>()>;

class COeStore
{
public:
    static constexpr int kFolderImage = 3;
    static inline const QString kErrInitialize = QStringLiteral("Unable to initialize oe instance");
    static inline const QString kErrCreate = QStringLiteral("Unable to create oe instance");
    static inline const QString kErrOpen = QStringLiteral("Fail to create oe instance");

    // The namespace comes from `factory` (the Maildir store when none is given).
    explicit COeStore(StoreNamespaceFactory factory = {});
    virtual ~COeStore();
    COeStore(const COeStore&) = delete;
    COeStore& operator=(const COeStore&) = delete;

    // Opens the store at `storeRoot` for filling `tree`. False (with the reason in
    // m_strLastError) when there is no tree or root, the namespace cannot be made or the store
    // cannot be opened.
    bool Initialize(IOeFolderTree* tree, const QString& storeRoot);
    // Inserts the sub-folders of `folderId` under `parent`, each followed by its own sub-tree.
    void FillFolderTree(STOREFOLDERID folderId, OeTreeItem parent);
    // Inserts the store's root as the tree's top item, named `rootName`, with folder id 0 and
    // every folder below it: a new, empty store still offers a place to save into. Returns the
    // root's item.
    OeTreeItem FillStoreTree(const QString& rootName);
    void SetLastError(const QString& text) { m_strLastError = text; }
    const QString& GetLastError() const { return m_strLastError; }
    // Why the last Initialize failed, in words for the user; empty after a success.
    const QString& GetFailureReason() const { return m_strFailureReason; }

    std::shared_ptr<IStoreNamespace> m_pNamespace;
    QString m_strLastError;
    QString m_strFailureReason;
    IOeFolderTree* m_pTree = nullptr; // not owned

private:
    StoreNamespaceFactory m_factory;
};
