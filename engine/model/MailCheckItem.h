#pragma once
// The check box in cell 0 of every message grid row. The grid hands it the user's clicks on the
// cell; it toggles the cell itself and tells the main window, first that the row's check changed
// (UM_GRID_CHECK), then that the row's message should be previewed (UM_PREVIEW_MESSAGE).
// It is a handle over the row's check cell (a cell marked with MakeCheckCell), so rows stay plain
// data; the grid control builds one for the cell that was clicked.
#include <QEvent>
#include <QtGlobal>

class CMailGridCell;
class CMailGridRow;

class CMailCheckItem
{
public:
    // cell: cell 0 of a grid row, or null (then every operation does nothing).
    explicit CMailCheckItem(CMailGridCell* cell) : m_pCell(cell) {}

    // A mouse message on the cell's value area. Only the left button's release toggles;
    // every other mouse message changes nothing. Always true: the grid's own handling never runs.
    bool OnClickValue(QEvent::Type type, Qt::MouseButton button);
    // A double click toggles, whatever came before it. Always true.
    bool OnDblClk();

    // Reads the check value: true = checked.
    bool IsChecked() const;
    // Flips the value, redraws the cell and sends UM_GRID_CHECK (wParam the row, lParam -1 or 0)
    // and then UM_PREVIEW_MESSAGE (lParam the low 32 bits of the row's key). Giving the keyboard
    // focus back to the grid is the grid control's part. Returns the new value.
    bool Toggle();

    // The UM_GRID_CHECK lParam for a check value: the boolean widened with its sign.
    static qintptr GridCheckParam(bool checked) { return checked ? -1 : 0; }
    // The UM_PREVIEW_MESSAGE lParam for a message key: its low 32 bits, as an unsigned number.
    static qintptr PreviewParam(quint64 key) { return static_cast<qintptr>(static_cast<quint32>(key)); }

private:
    CMailGridCell* m_pCell;
};
