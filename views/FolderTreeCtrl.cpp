/*
 * Wraps a single-column tree widget whose items all get a check box and a default image as they
 * are inserted, and measures item parts with the same style option the delegate paints with. The
 * constructor installs the delegate and hooks row insertion to GiveCheckBoxes. ItemOption builds
 * the option from the view and the delegate, ItemPart, CheckBoxRect and LabelRect ask the style
 * for rectangles from it, and HitTest tries those rectangles in turn. The delegate reports a
 * coming check toggle through CheckBoxClicked before the base class flips the state.
 */
#include "views/FolderTreeCtrl.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace {
// Item data role that stores the image-list index passed to SetItemImage.
constexpr int kImageRole = Qt::UserRole + 1;

} // namespace

// The tree's delegate. It lends its style option to the hit test, so that the test measures the
// rectangles painting uses, and it is where the tree toggles a check box after a click: the view
// hands it a release only when the press was on the same item.
class CFolderTreeCtrl::TreeItemDelegate : public QStyledItemDelegate
{
public:
    explicit TreeItemDelegate(CFolderTreeCtrl* tree)
        : QStyledItemDelegate(tree)
        , m_pTree(tree)
    {
    }
    using QStyledItemDelegate::initStyleOption;

protected:
    // The signal is raised only for releases that TogglesBox predicts the base class will turn
    // into a toggle.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        // Told before the toggle, so that the box changes after everything that depends on it.
        if (event->type() == QEvent::MouseButtonRelease && TogglesBox(*static_cast<QMouseEvent*>(event), *model,
                                                                      option, index))
            emit m_pTree->CheckBoxClicked(m_pTree->itemFromIndex(index));
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    // The conditions under which the base class toggles the box on a mouse release.
    bool TogglesBox(const QMouseEvent& release, const QAbstractItemModel& model, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const
    {
        const Qt::ItemFlags flags = model.flags(index);
        // If any one of these fails, the base class leaves the box alone, so no signal is sent.
        if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled)
            || !(option.state & QStyle::State_Enabled) || !index.data(Qt::CheckStateRole).isValid()
            || release.button() != Qt::LeftButton || !m_pTree->isEnabled())
            return false;
        QStyleOptionViewItem item(option);
        // The option passed in is not yet filled for this item, so it is filled here first;
        // otherwise the indicator rectangle would not match where the box was painted.
        initStyleOption(&item, index);
        const QWidget* widget = option.widget ? option.widget : m_pTree;
        return widget->style()
            ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, widget)
            .contains(release.position().toPoint());
    }

    CFolderTreeCtrl* m_pTree;
};

CFolderTreeCtrl::CFolderTreeCtrl(QWidget* parent)
    : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    setItemDelegate(new TreeItemDelegate(this));
    // Every insertion, including an item added with children already attached, passes through
    // GiveCheckBoxes.
    connect(model(), &QAbstractItemModel::rowsInserted, this, &CFolderTreeCtrl::GiveCheckBoxes);
}

void CFolderTreeCtrl::GiveCheckBoxes(const QModelIndex& parent, int first, int last)
{
    // Only the inserted rows are reported, so subtrees that came with them are walked recursively;
    // an item with two children gets a call for rows 0 to 1 under it.
    for (int row = first; row <= last; ++row) {
        QTreeWidgetItem* item = itemFromIndex(model()->index(row, 0, parent));
        if (!item)
            continue;
        // Existing check states and images are kept; only missing ones get the defaults, unchecked
        // and image 0.
        if (!item->data(0, Qt::CheckStateRole).isValid())
            item->setCheckState(0, Qt::Unchecked);
        if (!item->data(0, kImageRole).isValid())
            SetItemImage(item, 0);
        if (item->childCount() > 0)
            GiveCheckBoxes(indexFromItem(item), 0, item->childCount() - 1);
    }
}

void CFolderTreeCtrl::SetItemImage(QTreeWidgetItem* item, int image)
{
    if (!item)
        return;
    item->setData(0, kImageRole, image);
    // ExtractIcon gives a null icon for an index outside the image list, so the icon is cleared
    // while the index is still stored.
    item->setIcon(0, m_imageList.ExtractIcon(image));
}

int CFolderTreeCtrl::GetItemImage(const QTreeWidgetItem* item)
{
    const QVariant image = item ? item->data(0, kImageRole) : QVariant();
    return image.isValid() ? image.toInt() : 0;
}

bool CFolderTreeCtrl::GetCheck(const QTreeWidgetItem* item)
{
    return item && item->checkState(0) == Qt::Checked;
}

void CFolderTreeCtrl::SetCheck(QTreeWidgetItem* item, bool checked)
{
    if (item)
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

bool CFolderTreeCtrl::IsBold(const QTreeWidgetItem* item)
{
    return item && item->font(0).bold();
}

void CFolderTreeCtrl::SetBold(QTreeWidgetItem* item, bool bold)
{
    if (!item)
        return;
    QFont font = item->font(0);
    font.setBold(bold);
    item->setFont(0, font);
}

QStyleOptionViewItem CFolderTreeCtrl::ItemOption(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    // Fills the view-level parts such as font and palette, then the item's rectangle, and then the
    // delegate adds check state, icon and text, the same steps painting takes.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    static_cast<TreeItemDelegate*>(itemDelegate())->initStyleOption(&option, index);
    return option;
}

QRect CFolderTreeCtrl::ItemPart(const QTreeWidgetItem* item, QStyle::SubElement part) const
{
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid())
        return {};
    const QStyleOptionViewItem option = ItemOption(index);
    return style()->subElementRect(part, &option, this);
}

QRect CFolderTreeCtrl::CheckBoxRect(const QTreeWidgetItem* item) const
{
    return ItemPart(item, QStyle::SE_ItemViewItemCheckIndicator);
}

QRect CFolderTreeCtrl::LabelRect(const QTreeWidgetItem* item) const
{
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid())
        return {};
    const QStyleOptionViewItem option = ItemOption(index);
    const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The label is as wide as its text (plus the text margins), not the rest of the row.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // The text sub-rectangle runs to the row's end, so the label is the drawn text plus the margin
    // on both sides; a margin of 3 and a text 50 pixels wide give 56, capped at the
    // sub-rectangle's width.
    const int width = QFontMetrics(option.font).horizontalAdvance(option.text) + 2 * margin;
    return QRect(text.left(), text.top(), qMin(width, text.width()), text.height());
}

QTreeWidgetItem* CFolderTreeCtrl::HitTest(const QPoint& pos, int* flags) const
{
    int hit = kHitNowhere;
    QTreeWidgetItem* item = itemAt(pos);
    if (item) {
        const QRect row = visualRect(indexFromItem(item));
        const QRect icon = ItemPart(item, QStyle::SE_ItemViewItemDecoration);
        // Parts are tried from the check box rightwards, and the first one containing the point
        // decides; the icon counts only when the item shows one, and left of the row lies the
        // indentation, which holds a button only for items with children.
        if (CheckBoxRect(item).contains(pos))
            hit = kHitOnItemStateIcon;
        else if (!item->icon(0).isNull() && icon.contains(pos))
            hit = kHitOnItemIcon;
        else if (LabelRect(item).contains(pos))
            hit = kHitOnItemLabel;
        else if (pos.x() < row.left())
            hit = item->childCount() > 0 ? kHitOnItemButton : kHitNowhere;
        else
            hit = kHitOnItemRight;
    }
    if (flags)
        *flags = hit;
    // The item is returned whenever one lies under the point, even when the flags report nowhere;
    // only a point with no item gives null.
    return hit == kHitNowhere && !item ? nullptr : item;
}
