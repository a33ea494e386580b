/*
 * Customises cell painting and check-cell mouse handling for the mail grid. initStyleOption
 * adjusts every cell by centring images and tinting the sorted column. paint draws the check
 * column itself, the background first and then an indicator centred at CheckRect. editorEvent
 * takes releases and double clicks on that column and forwards them to a CMailCheckItem built on
 * the row's check cell.
 */
#include "views/MailCheckDelegate.h"

#include "engine/model/MailCheckItem.h"
#include "views/MailGridCtrl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kCheckSize = 13;
}

CMailCheckDelegate::CMailCheckDelegate(CMailGridCtrl* grid)
    : QStyledItemDelegate(grid)
    , m_pGrid(grid)
{
}

QRect CMailCheckDelegate::CheckRect(const QRect& cell)
{
    // Centres a fixed 13-pixel square: a 40 by 20 cell at the origin puts the box at (13, 3).
    return QRect(cell.left() + (cell.width() - kCheckSize) / 2, cell.top() + (cell.height() - kCheckSize) / 2,
                 kCheckSize, kCheckSize);
}

void CMailCheckDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == kColIcon || index.column() == kColAttachment) {
        option->decorationAlignment = Qt::AlignCenter;
        option->decorationSize = QSize(16, 16);
        // Image columns show only their icon, centred, with no text beside it.
        option->features &= ~QStyleOptionViewItem::HasDisplay;
    }
    // The sorted column is marked by a slightly darker background.
    if (m_pGrid && index.column() == m_pGrid->GetSortColumn()) {
        const QColor base = option->backgroundBrush.style() != Qt::NoBrush ? option->backgroundBrush.color()
                                                                           : option->palette.color(QPalette::Base);
        // darker(106) divides the brightness by 1.06, so a white base of 255 becomes about 240; a
        // cell with its own background colour keeps its hue and only darkens.
        option->backgroundBrush = base.darker(106);
    }
}

void CMailCheckDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != kColCheck) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The check cell: its background (or the selection) and a check box in the middle.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // With the indicator and text removed, the standard item drawing paints only the background
    // and the selection.
    cell.features &= ~(QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    QStyleOptionViewItem box = option;
    box.rect = CheckRect(option.rect);
    // Focus is stripped so the box itself gets no focus outline.
    box.state = option.state & ~QStyle::State_HasFocus;
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
}

bool CMailCheckDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                     const QModelIndex& index)
{
    // A disabled grid (a run is under way) leaves its boxes alone.
    if (index.column() != kColCheck || !m_pGrid || !m_pGrid->isEnabled())
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false; // a press still makes the cell the active one
    CMailGridRow* row = m_pGrid->RowOf(index);
    CMailCheckItem check(row ? row->GetItem(kColCheck) : nullptr);
    if (type == QEvent::MouseButtonDblClick)
        check.OnDblClk();
    else
        check.OnClickValue(type, static_cast<QMouseEvent*>(event)->button());
    if (row && (type == QEvent::MouseButtonDblClick || static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton))
        m_pGrid->setFocus(Qt::MouseFocusReason);
    // Returning true keeps the base class from handling the event, whatever button was used.
    return true;
}
