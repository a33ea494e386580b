/*
 * Builds folder-tree items for .dbx files, either by walking the profile layout below a drive or
 * by adding one file the user opened, and tells file items from the rest. ScanIdentityTree lists
 * users, then each user's identities, then the .dbx files in each identity's mail folder, all
 * through ListFolderEntries, and AddItem creates each node. A user or identity node is made only
 * when something was found below it. The root is made as soon as the profiles folder has any
 * sub-folder, even one with no files below it. IsFileItem relies on this shape: opened files are
 * top-level with data -1, and scanned files sit three levels below the root.
 */
#include "app/IdentityScan.h"
#include "views/FolderTreeCtrl.h"

#include <QDir>
#include <QDirIterator>

namespace {

// The profile layout of Windows 2000 and XP, below the system drive.
const QString kProfiles = QStringLiteral("Documents and Settings");
// Written with forward slashes; Join's cleanPath and toNativeSeparators make them native.
const QString kIdentities = QStringLiteral("Local Settings/Application Data/Identities");
const QString kMailFolder = QStringLiteral("Microsoft/Outlook Express");
constexpr int kFileItemDepth = 3; // scan root > user > identity > file

// The result always ends in a separator, so callers append a name directly. For example, drive "/"
// joined with the profiles folder gives "/Documents and Settings/".
QString Join(const QString& folder, const QString& relative)
{
    return QDir::toNativeSeparators(QDir::cleanPath(folder + QLatin1Char('/') + relative)) + QDir::separator();
}

QTreeWidgetItem* AddItem(CFolderTreeCtrl& tree, QTreeWidgetItem* parent, const QString& text, int image)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&tree);
    item->setText(0, text);
    // 0 marks a node that is not an opened file; AddOpenedFileItem overwrites it with -1.
    item->setData(0, Qt::UserRole, 0);
    tree.SetItemImage(item, image);
    return item;
}

} // namespace

void ListFolderEntries(const QString& folder, QStringList& entries, bool files)
{
    // Unsorted: the order in which the file system lists the folder. Hidden and system entries
    // count, as a folder search finds them.
    const QDir::Filters kinds = (files ? QDir::Files : QDir::Dirs | QDir::NoDotAndDotDot) | QDir::Hidden | QDir::System;
    // Only files are filtered by name; every sub-folder is listed.
    const QStringList mask = files ? QStringList{QStringLiteral("*.dbx")} : QStringList{};
    QDirIterator it(folder, mask, kinds);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Files give a full native path to show in the tree, and folders give a bare name that the
        // caller joins onto its parent path.
        entries << (files ? QDir::toNativeSeparators(info.absoluteFilePath()) : info.fileName());
    }
}

void ScanIdentityTree(CFolderTreeCtrl& tree, const QString& drive)
{
    const QString profiles = Join(drive, kProfiles);
    QStringList users;
    ListFolderEntries(profiles, users, false);
    // Without user folders the tree is left untouched and no root is added.
    if (users.isEmpty())
        return;

    QTreeWidgetItem* root = AddItem(tree, nullptr, QStringLiteral("Outlook Express"), kImageScanRoot);
    CFolderTreeCtrl::SetCheck(root, true);
    for (const QString& user : users) {
        const QString identities = Join(profiles + user, kIdentities);
        QStringList ids;
        ListFolderEntries(identities, ids, false);
        if (ids.isEmpty())
            continue;
        QTreeWidgetItem* userItem = AddItem(tree, root, user, kImageUser);
        // Parents are expanded only once a child has been added under them.
        root->setExpanded(true);
        CFolderTreeCtrl::SetCheck(userItem, true);
        for (const QString& id : ids) {
            QStringList files;
            ListFolderEntries(Join(identities + id, kMailFolder), files, true);
            if (files.isEmpty())
                continue;
            QTreeWidgetItem* idItem = AddItem(tree, userItem, id, kImageIdentity);
            userItem->setExpanded(true);
            CFolderTreeCtrl::SetCheck(idItem, true);
            for (const QString& file : files) {
                QTreeWidgetItem* fileItem = AddItem(tree, idItem, file, kImageScannedFile);
                CFolderTreeCtrl::SetCheck(fileItem, true);
                idItem->setExpanded(true);
                // Bold marks file items, as AddOpenedFileItem does for opened files.
                CFolderTreeCtrl::SetBold(fileItem, true);
            }
        }
    }
}

QTreeWidgetItem* AddOpenedFileItem(CFolderTreeCtrl& tree, const QString& path)
{
    QTreeWidgetItem* item = AddItem(tree, nullptr, path, kImageOpenedFile);
    item->setData(0, Qt::UserRole, kOpenedFileItemData);
    CFolderTreeCtrl::SetCheck(item, true);
    CFolderTreeCtrl::SetBold(item, true);
    return item;
}

bool IsFileItem(const QTreeWidgetItem* item)
{
    if (!item)
        return false;
    // At the top level only the opened-file marker counts, so the scan root, with data 0, is not a
    // file.
    if (!item->parent())
        return item->data(0, Qt::UserRole).toInt() == kOpenedFileItemData;
    int depth = 0;
    // Counts parents: a file under an identity under a user under the root gives 3, an identity 2
    // and a user 1.
    for (const QTreeWidgetItem* p = item; p->parent(); p = p->parent())
        ++depth;
    return depth == kFileItemDepth;
}
