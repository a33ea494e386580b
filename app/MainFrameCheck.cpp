// Check marks of the folder tree and the grid, Select All and UnSelect All. One rule keeps them
// and the selection in step: a checked file item stands for the whole file; a bold, unchecked
// one has exactly the messages that the selection holds for it; a chosen row is checked and grey.
#include "app/IdentityScan.h"
#include "app/MainFrame.h"
#include "views/TorvaneFolderView.h"
#include "views/TorvaneListView.h"

namespace {

void PaintRow(CMailGridRow& row, bool checked)
{
    const COLORREF background = checked ? kRowCheckedBackground : kRowUncheckedBackground;
    for (int column = 0; column < kMailGridColumns; ++column)
        row.GetItem(column)->SetBackgroundColor(background);
}

// True for a grid without rows.
bool AllRowsChecked(const CMailGrid& grid)
{
    const int count = grid.GetRowCount();
    for (int i = 0; i < count; ++i)
        if (!grid.GetRow(i)->IsChecked())
            return false;
    return true;
}

// True for a grid without rows.
bool NoRowChecked(const CMailGrid& grid)
{
    const int count = grid.GetRowCount();
    for (int i = 0; i < count; ++i)
        if (grid.GetRow(i)->IsChecked())
            return false;
    return true;
}

void MarkFileItem(QTreeWidgetItem* item, bool checked, bool bold)
{
    CFolderTreeCtrl::SetCheck(item, checked);
    CFolderTreeCtrl::SetBold(item, bold);
}

} // namespace

QTreeWidgetItem* CMainFrame::ListedFileItem() const
{
    return IsFileItem(m_pListedItem) ? m_pListedItem : nullptr;
}

qintptr CMainFrame::OnGridCheck(quintptr wParam, qintptr lParam)
{
    auto* row = reinterpret_cast<CMailGridRow*>(wParam);
    if (!row)
        return 1;
    PaintRow(*row, lParam != 0);

    // The rows on show belong to the listed file, wherever the tree's caret has moved since.
    QTreeWidgetItem* item = ListedFileItem();
    if (!item)
        return 1;
    CMailGrid& grid = *row->GetOwnerList();
    m_selection.RemoveFile(m_strListedFile);
    if (AllRowsChecked(grid)) {
        MarkFileItem(item, true, true); // the whole file: no entries needed
    } else if (NoRowChecked(grid)) {
        MarkFileItem(item, false, false);
    } else {
        const bool some = AddCheckedRows(m_strListedFile, grid);
        MarkFileItem(item, false, some);
    }
    return 1;
}

qintptr CMainFrame::OnTreeCheck(quintptr wParam, qintptr lParam)
{
    auto* item = reinterpret_cast<QTreeWidgetItem*>(wParam);
    if (!item)
        return 1;
    const QString text = item->text(0);
    m_selection.RemoveFile(text);
    CFolderTreeCtrl::SetBold(item, lParam != 0);
    if (text == m_strListedFile)
        SetAllRows(lParam != 0);
    return 1;
}

void CMainFrame::OnSelectAll()
{
    if (QTreeWidgetItem* item = ListedFileItem()) {
        MarkFileItem(item, true, true);
        m_selection.RemoveFile(m_strListedFile);
    }
    SetAllRows(true);
}

void CMainFrame::OnUnselectAll()
{
    if (QTreeWidgetItem* item = ListedFileItem()) {
        MarkFileItem(item, false, false);
        m_selection.RemoveFile(m_strListedFile);
    }
    SetAllRows(false);
}

bool CMainFrame::AddCheckedRows(const QString& path, CMailGrid& grid)
{
    bool any = false;
    const int count = grid.GetRowCount();
    for (int i = 0; i < count; ++i) {
        const CMailGridRow* row = grid.GetRow(i);
        if (row->IsChecked()) {
            m_selection.Add(path, row->GetKey());
            any = true;
        }
    }
    return any;
}

void CMainFrame::SetAllRows(bool checked)
{
    CMailGrid& grid = *m_pListView->GetGrid().GetMailGrid();
    const int count = grid.GetRowCount();
    for (int i = 0; i < count; ++i) {
        CMailGridRow* row = grid.GetRow(i);
        row->GetItem(kColCheck)->SetValue(checked);
        PaintRow(*row, checked);
    }
}
