/*
 * Turns clicks on a row's check cell into a flip of the cell's bool value, then tells the main
 * window about it.
 */
#include "engine/model/MailCheckItem.h"

#include "engine/model/MailGrid.h"
#include "platform/window/WindowMessages.h"

bool CMailCheckItem::OnClickValue(QEvent::Type type, Qt::MouseButton button)
{
    if (type == QEvent::MouseButtonRelease && button == Qt::LeftButton)
        Toggle();
    // True even for ignored mouse messages, so the grid never handles any of them.
    return true;
}

bool CMailCheckItem::OnDblClk()
{
    Toggle();
    return true;
}

bool CMailCheckItem::IsChecked() const
{
    return m_pCell && m_pCell->GetValue().toBool();
}

bool CMailCheckItem::Toggle()
{
    if (!m_pCell)
        return false;
    // Redraw is true, so a row already in the grid tells its observer. The new value is then read
    // back from the cell.
    m_pCell->SetValue(!m_pCell->GetValue().toBool(), true);
    const bool checked = IsChecked();
    CMailGridRow* row = m_pCell->GetParentRow();
    SendToMainWindow(UM_GRID_CHECK, reinterpret_cast<quintptr>(row), GridCheckParam(checked));
    // A row without a key cell (never built by the engine) previews nothing useful: key 0.
    SendToMainWindow(UM_PREVIEW_MESSAGE, 0, PreviewParam(row ? row->GetKey() : 0));
    return checked;
}
