#pragma once
// The message grid of the list view: a table of the engine's CMailGrid rows, sortable by a
// click on a column header (first ascending, then descending), selection by single cells.
//
// How the main window and the engine reach it:
//   CMailGrid* GetMailGrid()  the row store; the engine's ProcessFile takes it, and the frame's
//                             check handlers and the selection model read and set its rows.
//   RemoveAll, GetRowCount, GetRow(i)   the rows in the order the engine added them, whatever
//                             order the view shows them in.
//   GetCurSel, GetActiveColumn          the current row and the column of the active cell.
//   setEnabled / viewport()->update()   as for any widget.
// Rows are addressed by their CMailGridRow* (UM_GRID_CHECK's wParam); they keep their check
// value, colours and key through any sort.
#include "engine/model/MailGrid.h"
#include "views/ImageList.h"

#include <QTableView>

class CMailGridModel;
class CMailGridSortProxy;
class CMailCheckDelegate;

class CMailGridCtrl : public QTableView
{
    Q_OBJECT
public:
    explicit CMailGridCtrl(QWidget* parent = nullptr);
    ~CMailGridCtrl() override;

    CMailGrid* GetMailGrid() { return &m_grid; }
    const CMailGrid* GetMailGrid() const { return &m_grid; }

    void RemoveAll() { m_grid.RemoveAll(); }
    int GetRowCount() const { return m_grid.GetRowCount(); }
    CMailGridRow* GetRow(int position) const { return m_grid.GetRow(position); }

    // The row of the current (active) cell; null when there is none.
    CMailGridRow* GetCurSel() const;
    // The column of the active cell; -1 when there is none.
    int GetActiveColumn() const;
    // Makes the cell of `row` in `column` the active one (and selects it).
    void SetCurSel(CMailGridRow* row, int column = kColFrom);
    // The view index that shows a row's cell; invalid for a row that is not shown (yet).
    QModelIndex IndexOf(const CMailGridRow* row, int column) const;
    CMailGridRow* RowOf(const QModelIndex& viewIndex) const;

    void SetCellImages(const CImageList& images);
    void SetHeaderImages(const CImageList& images);

    CMailGridModel* GridModel() const { return m_pModel; }
    CMailGridSortProxy* SortProxy() const { return m_pProxy; }
    // The column the rows are sorted by; -1 while they are in the engine's order.
    int GetSortColumn() const;

private:
    CMailGrid m_grid; // before the model, which observes it
    CMailGridModel* m_pModel = nullptr;      // child
    CMailGridSortProxy* m_pProxy = nullptr;  // child
    CMailCheckDelegate* m_pDelegate = nullptr; // child
};
