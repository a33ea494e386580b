#pragma once
// The folder tree's items for .dbx files: the identity scan below a system drive, items for
// files the user opens, and what kind of item a tree item is.
#include <QString>
#include <QStringList>

class CFolderTreeCtrl;
class QTreeWidgetItem;

// Item data (Qt::UserRole of column 0) of a file added by Open; every other item has 0.
constexpr int kOpenedFileItemData = -1;

// Images of the tree's image list that the items show.
enum FolderTreeImage {
    kImageScanRoot = 0,
    kImageOpenedFile = 0,
    kImageIdentity = 3,
    kImageScannedFile = 7,
    kImageUser = 9,
};

// Appends to `entries` the full paths of the folder's .dbx files (files true) or the names of
// its sub-folders (files false), in the order the file system lists them. A folder that does not
// exist adds nothing.
void ListFolderEntries(const QString& folder, QStringList& entries, bool files);

// Fills the tree with the Outlook Express identities of every user profile below `drive`:
// "Outlook Express" > user > identity > .dbx files, every item checked, file items bold, every
// parent expanded. A drive without user profiles adds nothing.
void ScanIdentityTree(CFolderTreeCtrl& tree, const QString& drive);

// Adds `path` as a top-level file item at the end: checked, bold, item data -1.
QTreeWidgetItem* AddOpenedFileItem(CFolderTreeCtrl& tree, const QString& path);

// True for an item that stands for a .dbx file (an opened file, or a file of an identity),
// false for the scan root, a user and an identity.
bool IsFileItem(const QTreeWidgetItem* item);
