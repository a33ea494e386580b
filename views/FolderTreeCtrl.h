#pragma once
// The folder tree of the left pane. Every item carries a check box, as a tree with check boxes
// does: an item inserted without a check state gets "unchecked". An item's check mark is
// checkState(0), its bold mark the bold flag of font(0). Items show images of the tree's image
// list by index (SetItemImage / GetItemImage).
#include "views/ImageList.h"

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

class CFolderTreeCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    // What a point of the tree's viewport hits, as a tree control's hit test reports it.
    enum HitFlags {
        kHitNowhere = 0x01,
        kHitOnItemIcon = 0x02,
        kHitOnItemLabel = 0x04,
        kHitOnItemButton = 0x10,
        kHitOnItemRight = 0x20,
        kHitOnItemStateIcon = 0x40, // the check box
    };

    explicit CFolderTreeCtrl(QWidget* parent = nullptr);

    // The tree keeps its own copy (images are shared, copies are cheap).
    void SetImageList(const CImageList& images) { m_imageList = images; }
    const CImageList* GetImageList() const { return &m_imageList; }
    // Shows image `image` of the image list on the item and remembers the index.
    void SetItemImage(QTreeWidgetItem* item, int image);
    // The index given to SetItemImage; -1 when none was.
    static int GetItemImage(const QTreeWidgetItem* item);

    static bool GetCheck(const QTreeWidgetItem* item);
    static void SetCheck(QTreeWidgetItem* item, bool checked);
    static bool IsBold(const QTreeWidgetItem* item);
    static void SetBold(QTreeWidgetItem* item, bool bold);

    // pos in viewport coordinates; flags is a combination of HitFlags.
    QTreeWidgetItem* HitTest(const QPoint& pos, int* flags) const;
    // The rectangles (viewport coordinates) of an item's check box and label.
    QRect CheckBoxRect(const QTreeWidgetItem* item) const;
    QRect LabelRect(const QTreeWidgetItem* item) const;

signals:
    // A mouse click is about to toggle the item's check box: the button went down and up on
    // the same item, and up on its box. Sent before the box changes; nothing else sends it.
    void CheckBoxClicked(QTreeWidgetItem* item);

private:
    class TreeItemDelegate;

    QStyleOptionViewItem ItemOption(const QModelIndex& index) const;
    QRect ItemPart(const QTreeWidgetItem* item, QStyle::SubElement part) const;
    void GiveCheckBoxes(const QModelIndex& parent, int first, int last);

    CImageList m_imageList;
};
