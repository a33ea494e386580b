#pragma once
// The mail-store folder chooser of the Saving Options dialog: lists the store's folders and
// yields the id of the one the user selected.
#include "engine/store/OeStore.h"

#include <QDialog>
#include <QtGlobal>

class QTreeWidget;
class QTreeWidgetItem;

class COeFolderSelectDlg : public QDialog, private IOeFolderTree
{
    Q_OBJECT
public:
    enum { IDD = 210, IDC_FOLDER_TREE = 1085 };
    static inline const QString kErrNoFolder = QStringLiteral("Please Select Folder");
    // Item data roles: the folder id, and the check state the store client gives each item
    // (kept, not shown: the tree has no check boxes).
    static constexpr int kFolderIdRole = Qt::UserRole;
    static constexpr int kCheckRole = Qt::UserRole + 1;

    explicit COeFolderSelectDlg(QWidget* parent = nullptr);
    ~COeFolderSelectDlg() override;

    // The caption of the tree's top item, the store's root: the local folders, as the mail
    // program names them, and where they are on disk.
    static QString RootName(const QString& storeRoot);

    QTreeWidget* m_wndTree = nullptr; // child
    // The folder id of the item selected when OK was accepted.
    quint32 m_dwSelectedFolder = 0;
    // Why the store could not be opened, as the message for the user; empty when it opened.
    // There is nothing to choose from then: the caller shows this instead of the chooser.
    QString m_strStoreError;

    void OnOK();

private:
    bool OnInitDialog();

    QTreeWidgetItem* ItemOf(OeTreeItem item) const;
    OeTreeItem InsertItem(OeTreeItem parent, const QString& text, int image, int selectedImage) override;
    void SetCheck(OeTreeItem item, bool checked) override;
    void SetItemData(OeTreeItem item, quint32 data) override;
};
