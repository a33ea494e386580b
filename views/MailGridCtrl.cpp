/*
 * Builds the message grid view. The widget owns the row store and, as children, a model observing
 * it, a sort proxy between model and view, and the painting delegate. Views work in proxy indexes:
 * RowOf maps a view index back to a model row and then to the row object, and IndexOf goes the
 * other way through the row's position.
 */
#include "views/MailGridCtrl.h"

#include "views/MailCheckDelegate.h"
#include "views/MailGridModel.h"
#include "views/MailGridSortProxy.h"

#include <QHeaderView>

namespace {
struct ColumnSpec
{
    int width;
    bool fixed;
};
// One entry per column gives its starting width and whether its width is fixed; the last entry is
// zero wide.
const ColumnSpec kColumns[kMailGridColumns] = {
    {40, true}, {20, true}, {20, true}, {150, false}, {200, false}, {200, false}, {0, true},
};
} // namespace

CMailGridCtrl::CMailGridCtrl(QWidget* parent)
    : QTableView(parent)
{
    m_pModel = new CMailGridModel(&m_grid, this);
    m_pProxy = new CMailGridSortProxy(this);
    m_pProxy->SetGridModel(m_pModel);
    setModel(m_pProxy);
    m_pDelegate = new CMailCheckDelegate(this);
    setItemDelegate(m_pDelegate);

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setIconSize(QSize(16, 16));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are at least 20 pixels high and grow with the font: a font height of 16 gives 20, and
    // one of 18 gives 22.
    verticalHeader()->setDefaultSectionSize(qMax(20, fontMetrics().height() + 4));

    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(0);
    for (int column = 0; column < kMailGridColumns; ++column) {
        header->resizeSection(column, kColumns[column].width);
        header->setSectionResizeMode(column, kColumns[column].fixed ? QHeaderView::Fixed : QHeaderView::Interactive);
    }
    setColumnHidden(kColKey, true); // holds the key only; it never shows
    // No order until the user clicks a header; then ascending first, descending next.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    setSortingEnabled(true);
    // The delegate tints the sorted column, so a new sort indicator must repaint every cell.
    connect(header, &QHeaderView::sortIndicatorChanged, viewport(), qOverload<>(&QWidget::update));
}

CMailGridCtrl::~CMailGridCtrl()
{
    // Clears the grid's observer before the grid member is destroyed.
    m_grid.SetObserver(nullptr);
}

void CMailGridCtrl::SetCellImages(const CImageList& images)
{
    m_pModel->SetCellImages(images);
    viewport()->update();
}

void CMailGridCtrl::SetHeaderImages(const CImageList& images)
{
    m_pModel->SetHeaderImages(images);
    horizontalHeader()->viewport()->update();
}

int CMailGridCtrl::GetSortColumn() const
{
    return m_pProxy->sortColumn();
}

CMailGridRow* CMailGridCtrl::RowOf(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid())
        return nullptr;
    return m_pModel->RowAt(m_pProxy->mapToSource(viewIndex).row());
}

CMailGridRow* CMailGridCtrl::GetCurSel() const
{
    return RowOf(currentIndex());
}

int CMailGridCtrl::GetActiveColumn() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

QModelIndex CMailGridCtrl::IndexOf(const CMailGridRow* row, int column) const
{
    // A row from another grid, or one with a negative position, has no cell here; a row that is
    // added but not yet announced also maps to an invalid index.
    if (!row || row->GetOwnerList() != &m_grid || row->GetPosition() < 0)
        return {};
    return m_pProxy->mapFromSource(m_pModel->index(row->GetPosition(), column));
}

void CMailGridCtrl::SetCurSel(CMailGridRow* row, int column)
{
    // Announces any pending rows first, so a row just added can be made current.
    m_pModel->FlushPendingRows();
    const QModelIndex index = IndexOf(row, column);
    if (index.isValid())
        setCurrentIndex(index);
}
