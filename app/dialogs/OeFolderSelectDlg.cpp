/*
 * Builds the folder chooser and fills its tree through the IOeFolderTree callbacks that the store
 * client calls while it lists the folders. The opaque OeTreeItem handles are the tree items' own
 * pointers, with kOeTreeRoot standing for the invisible root. The store is opened during
 * construction. If that fails, the tree stays empty and only m_strStoreError records why, so the
 * caller must check it before running the dialog. OK accepts only with an item selected.
 */
#include "app/dialogs/OeFolderSelectDlg.h"
#include "app/AppSettings.h"
#include "app/UserPrompts.h"
#include "app/dialogs/DialogUnits.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

COeFolderSelectDlg::COeFolderSelectDlg(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
{
    OnInitDialog();
}

COeFolderSelectDlg::~COeFolderSelectDlg() = default;

bool COeFolderSelectDlg::OnInitDialog()
{
    const CDialogUnits units = SetUpDialog(this, QStringLiteral("Outlook Express Folder Selection"), 260, 231);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    units.Place(ok, 74, 210, 50, 14);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    units.Place(cancel, 137, 210, 50, 14);
    m_wndTree = new QTreeWidget(this);
    m_wndTree->setObjectName(QStringLiteral("Tree1"));
    m_wndTree->setHeaderHidden(true);
    m_wndTree->setColumnCount(1);
    m_wndTree->setRootIsDecorated(true);
    m_wndTree->setSelectionMode(QAbstractItemView::SingleSelection);
    units.Place(m_wndTree, 7, 28, 246, 174);
    auto* prompt = new QLabel(QStringLiteral("Please Select Folder to Save  Emails"), this);
    prompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    units.Place(prompt, 7, 7, 246, 19);

    connect(ok, &QPushButton::clicked, this, &COeFolderSelectDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, m_wndTree);
    ok->setFocus();

    // The store client lives only for the listing; the items keep the folder ids.
    const QString root = StoreRootSetting();
    COeStore store;
    // The item the listing returns is expanded, so its first level of folders shows at once.
    if (store.Initialize(this, root))
        ItemOf(store.FillStoreTree(RootName(root)))->setExpanded(true);
    else
        m_strStoreError = QStringLiteral("The mail store \"%1\" cannot be used: %2.")
                              .arg(QDir::toNativeSeparators(root), store.GetFailureReason());
    return true;
}

QString COeFolderSelectDlg::RootName(const QString& storeRoot)
{
    return QStringLiteral("Local Folders (%1)").arg(QDir::toNativeSeparators(storeRoot));
}

void COeFolderSelectDlg::OnOK()
{
    // The item the user selected; Qt's current item alone can be set by focus, not by a choice.
    const QList<QTreeWidgetItem*> selected = m_wndTree->selectedItems();
    if (selected.isEmpty()) {
        MessageBoxOk(this, kErrNoFolder);
        return;
    }
    // Only the first selected item counts, since the tree allows one at a time; an item whose id
    // the client never set yields 0, the value InsertItem gives it.
    m_dwSelectedFolder = selected.front()->data(0, kFolderIdRole).toUInt();
    accept();
}

QTreeWidgetItem* COeFolderSelectDlg::ItemOf(OeTreeItem item) const
{
    // Any handle other than kOeTreeRoot is taken as a pointer made by InsertItem, and the cast is
    // valid only for those.
    return item == kOeTreeRoot ? m_wndTree->invisibleRootItem() : reinterpret_cast<QTreeWidgetItem*>(item);
}

OeTreeItem COeFolderSelectDlg::InsertItem(OeTreeItem parent, const QString& text, int, int)
{
    // The tree has no image list, so the images show nothing.
    auto* item = new QTreeWidgetItem(ItemOf(parent), QStringList(text));
    // Every item starts with id 0 until SetItemData gives it its folder's id.
    item->setData(0, kFolderIdRole, 0u);
    return reinterpret_cast<OeTreeItem>(item);
}

void COeFolderSelectDlg::SetCheck(OeTreeItem item, bool checked)
{
    // Given the root handle, the state lands on the invisible root item.
    ItemOf(item)->setData(0, kCheckRole, checked);
}

void COeFolderSelectDlg::SetItemData(OeTreeItem item, quint32 data)
{
    ItemOf(item)->setData(0, kFolderIdRole, data);
}
