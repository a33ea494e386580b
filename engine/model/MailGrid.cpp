/*
 * Keeps cell values inside their row. Each cell records in m_slot where its value lives:
 * StoreValue picks the slot from the value's type and column, and GetValue reads it back. A cell
 * finds its row by pointer arithmetic on its own column index, so cells must stay in their row's
 * array. Setters tell the observer only about rows already added. Sender texts go through a
 * per-grid set so that equal senders share one string.
 */
#include "engine/model/MailGrid.h"

namespace {
// Texts built by appending carry spare room. One that has none is kept as it is: squeezing a
// text that is shared (with the value it came in) would copy it.
void SqueezeText(QString& text)
{
    if (text.capacity() > text.size())
        text.squeeze();
}
} // namespace

void CMailGridCell::Changed(bool redraw)
{
    const CMailGridRow* row = GetParentRow();
    // A row not yet added has position -1 and tells nobody, so builders can fill it before AddRow.
    // redraw false also skips the notice.
    if (redraw && row->GetPosition() >= 0 && row->GetOwnerList())
        row->GetOwnerList()->NotifyCellChanged(row, m_nColumn);
}

CMailGridRow* CMailGridCell::GetParentRow() const
{
    // The cells are the row's first member and the row is standard-layout, so the first cell's
    // address is the row's.
    return reinterpret_cast<CMailGridRow*>(const_cast<CMailGridCell*>(this - m_nColumn));
}

QVariant CMailGridCell::GetValue() const
{
    const CMailGridRow* row = GetParentRow();
    switch (m_slot) {
    case ValueSlot::None: return QVariant();
    case ValueSlot::Bool: return QVariant(m_bBool);
    // TextSlot maps the From, Subject and Date columns (3..5) to text slots 0..2.
    case ValueSlot::RowText: return QVariant(row->m_texts[CMailGridRow::TextSlot(m_nColumn)]);
    case ValueSlot::RowKey: return QVariant::fromValue<quint64>(row->m_key);
    case ValueSlot::Other: return row->m_pOther[m_nColumn];
    }
    return QVariant();
}

void CMailGridCell::StoreValue(const QVariant& value)
{
    CMailGridRow* row = GetParentRow();
    // The old storage is cleared first, so that a value moving to another slot leaves no stale
    // text or variant behind.
    if (m_slot == ValueSlot::Other)
        row->m_pOther[m_nColumn] = QVariant();
    if (m_slot == ValueSlot::RowText)
        row->m_texts[CMailGridRow::TextSlot(m_nColumn)] = QString();
    const QMetaType type = value.metaType();
    if (!value.isValid()) {
        m_slot = ValueSlot::None;
    } else if (type == QMetaType::fromType<bool>()) {
        m_slot = ValueSlot::Bool;
        m_bBool = value.toBool();
    } else if (type == QMetaType::fromType<QString>() && CMailGridRow::TextSlot(m_nColumn) >= 0) {
        m_slot = ValueSlot::RowText;
        QString text = value.toString();
        // Only From is shared, and only when the row has a grid; other texts are just squeezed.
        if (m_nColumn == kColFrom && row->m_pGrid) {
            text = row->m_pGrid->SharedSenderText(text);
        } else {
            SqueezeText(text);
        }
        row->m_texts[CMailGridRow::TextSlot(m_nColumn)] = std::move(text);
    } else if (type == QMetaType::fromType<quint64>() && m_nColumn == kColKey) {
        m_slot = ValueSlot::RowKey;
        row->m_key = value.toULongLong();
    } else {
        // The array is made on first use, one entry per column and indexed by column.
        if (!row->m_pOther)
            row->m_pOther = std::make_unique<QVariant[]>(kMailGridColumns);
        m_slot = ValueSlot::Other;
        row->m_pOther[m_nColumn] = value;
    }
}

void CMailGridCell::SetValue(const QVariant& value, bool redraw)
{
    StoreValue(value);
    m_bValueShown = true;
    Changed(redraw);
}

void CMailGridCell::SetHiddenValue(const QVariant& value)
{
    StoreValue(value);
    m_bValueShown = false;
    // Unlike SetValue, this always asks for a redraw.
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
    // Cells find their row by address: the first cell must sit at the row's own address. Not a
    // static_assert on standard layout, because libstdc++'s unique_ptr is not standard-layout
    // under clang although the row's layout is the same.
    Q_ASSERT(static_cast<const void*>(&m_cells[0]) == static_cast<const void*>(this));
    for (int column = 0; column < kMailGridColumns; ++column)
        m_cells[column].m_nColumn = quint8(column);
}

CMailGridRow::~CMailGridRow() = default;

CMailGridCell* CMailGridRow::GetItem(int column)
{
    return column >= 0 && column < kMailGridColumns ? &m_cells[column] : nullptr;
}

const CMailGridCell* CMailGridRow::GetItem(int column) const
{
    return column >= 0 && column < kMailGridColumns ? &m_cells[column] : nullptr;
}

quint64 CMailGridRow::GetKey() const
{
    const CMailGridCell* cell = GetItem(kColKey);
    // 0 also when the key cell holds no value or a value that is not a number, through
    // toULongLong.
    return cell ? cell->GetValue().toULongLong() : 0;
}

bool CMailGridRow::IsChecked() const
{
    const CMailGridCell* cell = GetItem(kColCheck);
    return cell && cell->GetValue().toBool();
}

QString CMailGrid::SharedSenderText(const QString& text)
{
    const auto found = m_senders.constFind(text);
    if (found != m_senders.constEnd())
        return *found;
    // The squeezed copy is stored, and later equal texts return it, so they share its characters
    // through QString's implicit sharing.
    QString kept = text;
    SqueezeText(kept);
    m_senders.insert(kept);
    return kept;
}

void CMailGrid::RemoveAll()
{
    if (m_pObserver)
        m_pObserver->OnRowsAboutToBeRemoved();
    // The current row is cleared with the rows so it cannot point at a destroyed row. The sender
    // set is emptied as well.
    m_pCurrent = nullptr;
    m_rows.clear();
    m_senders.clear();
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
    // The position is set before the push, so it equals the row's index in m_rows.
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
