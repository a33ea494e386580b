#pragma once
// Paints the grid's cells (the check box of column 0 centred, images centred in the image
// columns, the sorted column tinted) and handles the clicks on the check cell itself: the left
// button's release and a double click toggle it through CMailCheckItem and give the keyboard
// focus back to the grid; any other mouse input on it does nothing.
#include <QStyledItemDelegate>

class CMailGridCtrl;

class CMailCheckDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CMailCheckDelegate(CMailGridCtrl* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The check box's rectangle inside a cell rectangle.
    static QRect CheckRect(const QRect& cell);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    CMailGridCtrl* m_pGrid;
};
