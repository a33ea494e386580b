#include "engine/model/MailGrid.h"

void CMailGridCell::Changed(bool redraw)
{
    if (redraw && m_pRow && m_pRow->GetPosition() >= 0 && m_pRow->GetOwnerList())
        m_pRow->GetOwnerList()->NotifyCellChanged(m_pRow, m_nColumn);
}

void CMailGridCell::SetValue(const QVariant& value, bool redraw)
{
    m_value = value;
    m_bValueShown = true;
    Changed(redraw);
}

void CMailGridCell::SetHiddenValue(const QVariant& value)
{
    m_value = value;
    m_bValueShown = false;
    Changed(true);
}

void CMailGridCell::SetImage(int image, bool redraw)
{
    m_nImage = image;
    Changed(redraw);
}

void CMailGridCell::SetTextColor(COLORREF color, bool redraw)
{
    m_textColor = color;
    Changed(redraw);
}

void CMailGridCell::SetBackgroundColor(COLORREF color, bool redraw)
{
    m_backColor = color;
    Changed(redraw);
}

CMailGridRow::CMailGridRow(CMailGrid* grid)
    : m_pGrid(grid)
{
    m_cells.reserve(kMailGridColumns);
    for (int column = 0; column < kMailGridColumns; ++column)
        m_cells.emplace_back(this, column);
}

CMailGridCell* CMailGridRow::GetItem(int column)
{
    return column >= 0 && column < GetItemCount() ? &m_cells[column] : nullptr;
}

const CMailGridCell* CMailGridRow::GetItem(int column) const
{
    return column >= 0 && column < GetItemCount() ? &m_cells[column] : nullptr;
}

quint64 CMailGridRow::GetKey() const
{
    const CMailGridCell* cell = GetItem(kColKey);
    return cell ? cell->GetValue().toULongLong() : 0;
}

bool CMailGridRow::IsChecked() const
{
    const CMailGridCell* cell = GetItem(kColCheck);
    return cell && cell->GetValue().toBool();
}

void CMailGrid::RemoveAll()
{
    if (m_pObserver)
        m_pObserver->OnRowsAboutToBeRemoved();
    m_pCurrent = nullptr;
    m_rows.clear();
    if (m_pObserver)
        m_pObserver->OnRowsRemoved();
}

std::unique_ptr<CMailGridRow> CMailGrid::CreateRow()
{
    return std::make_unique<CMailGridRow>(this);
}

CMailGridRow* CMailGrid::AddRow(std::unique_ptr<CMailGridRow> row)
{
    CMailGridRow* added = row.get();
    if (m_pObserver)
        m_pObserver->OnRowAboutToBeAdded(GetRowCount());
    added->m_nPosition = GetRowCount();
    m_rows.push_back(std::move(row));
    if (m_pObserver)
        m_pObserver->OnRowAdded(GetRowCount() - 1);
    return added;
}

CMailGridRow* CMailGrid::GetRow(int position) const
{
    return position >= 0 && position < GetRowCount() ? m_rows[position].get() : nullptr;
}

void CMailGrid::NotifyCellChanged(const CMailGridRow* row, int column)
{
    if (m_pObserver)
        m_pObserver->OnCellChanged(row, column);
}
