/*
 * Presents the engine's message grid as a flat table and registers itself as the grid's observer.
 * Removals reset the model, while added rows and changed cells are counted and collected.
 * FlushPendingRows announces them, right away when a batch reaches kMaxBatch and otherwise from a
 * self-posted event on the next pass of the event loop. Views see m_nAnnounced rows rather than
 * the grid's count, so data and RowAt ignore rows that are still pending.
 */
#include "views/MailGridModel.h"

#include <QColor>
#include <QCoreApplication>

namespace {
// Posted to the model itself: announce the collected rows and cell changes.
const QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

const char* const kTitles[kMailGridColumns] = {"Importance", "Icon",      "Attachment", "From",
                                               "Subject",    "Date/Time", "Message Id"};
// A column with a non-negative entry shows that header image instead of a title.
const int kHeaderImages[kMailGridColumns] = {1, 0, 2, -1, -1, -1, -1};

QColor ToColor(COLORREF color)
{
    // A COLORREF keeps red in the low byte, then green, then blue: 0x00FF8000 gives red 0, green
    // 128 and blue 255.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
} // namespace

CMailGridModel::CMailGridModel(CMailGrid* grid, QObject* parent)
    : QAbstractTableModel(parent)
    , m_pGrid(grid)
{
    // Rows already in the grid count as announced from the start.
    m_nAnnounced = m_pGrid->GetRowCount();
    m_pGrid->SetObserver(this);
}

CMailGridModel::~CMailGridModel()
{
    m_pGrid->SetObserver(nullptr);
}

QString CMailGridModel::ColumnTitle(int column)
{
    return column >= 0 && column < kMailGridColumns ? QString::fromLatin1(kTitles[column]) : QString();
}

int CMailGridModel::HeaderImage(int column)
{
    return column >= 0 && column < kMailGridColumns ? kHeaderImages[column] : -1;
}

CMailGridRow* CMailGridModel::RowAt(int row) const
{
    return row >= 0 && row < m_nAnnounced ? m_pGrid->GetRow(row) : nullptr;
}

int CMailGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nAnnounced;
}

int CMailGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kMailGridColumns;
}

QVariant CMailGridModel::data(const QModelIndex& index, int role) const
{
    const CMailGridRow* row = RowAt(index.row());
    const CMailGridCell* cell = row ? row->GetItem(index.column()) : nullptr;
    if (!cell)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Check cells show only their box, and a cell whose value is not shown displays nothing.
        if (cell->IsCheckCell() || !cell->IsValueShown())
            return {};
        return cell->GetValue().toString();
    case Qt::CheckStateRole:
        if (cell->IsCheckCell())
            return cell->GetValue().toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (cell->GetImage() != kNoImage)
            return m_cellImages.ExtractIcon(cell->GetImage());
        return {};
    case Qt::ForegroundRole:
        if (cell->GetTextColor() != kGridDefaultColor)
            return ToColor(cell->GetTextColor());
        return {};
    case Qt::BackgroundRole:
        if (cell->GetBackgroundColor() != kGridDefaultColor)
            return ToColor(cell->GetBackgroundColor());
        return {};
    case Qt::ToolTipRole:
        // Tool tips carry the text only for columns from kColFrom onward.
        if (cell->IsValueShown() && !cell->IsCheckCell() && index.column() >= kColFrom)
            return cell->GetValue().toString();
        return {};
    case kRowRole:
        // The row pointer itself, so a caller can reach the row object from any index.
        return QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(row));
    case kSortRole:
        // The raw value rather than its text, so values compare by their own type.
        return cell->GetValue();
    default:
        return {};
    }
}

QVariant CMailGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kMailGridColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int image = HeaderImage(section);
    switch (role) {
    case Qt::DisplayRole:
        return image >= 0 ? QVariant() : QVariant(ColumnTitle(section)); // an image stands for it
    case Qt::DecorationRole:
        return image >= 0 ? QVariant(m_headerImages.ExtractIcon(image)) : QVariant();
    case Qt::ToolTipRole:
        return ColumnTitle(section);
    case Qt::InitialSortOrderRole:
        return static_cast<int>(Qt::AscendingOrder);
    default:
        return {};
    }
}

Qt::ItemFlags CMailGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Cells are not user-checkable, so the base delegate never toggles them; CMailCheckDelegate
    // handles those clicks.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // nothing is edited in place
}

void CMailGridModel::OnRowsAboutToBeRemoved()
{
    // Opens the reset that OnRowsRemoved closes.
    beginResetModel();
}

void CMailGridModel::OnRowsRemoved()
{
    m_nAnnounced = 0;
    m_nPending = 0;
    // Pending rows and collected cell changes refer to rows that are gone, so they are dropped.
    m_nDirtyTop = m_nDirtyBottom = m_nDirtyLeft = m_nDirtyRight = -1;
    endResetModel();
}

void CMailGridModel::OnRowAboutToBeAdded(int)
{
}

void CMailGridModel::OnRowAdded(int)
{
    ++m_nPending;
    // Example: when 5000 rows are added in one pass, the first posts the flush event, rows 2048
    // and 4096 flush at once, and the last 904 are announced when the event arrives.
    if (m_nPending >= kMaxBatch)
        FlushPendingRows();
    else
        ScheduleFlush();
}

void CMailGridModel::OnCellChanged(const CMailGridRow* row, int column)
{
    const int position = row ? row->GetPosition() : -1;
    if (position < 0 || position >= m_nAnnounced)
        return; // a row not announced yet is shown with its latest values when it is
    // Changes merge into one bounding rectangle: cells (3, 0) and (10, 5) give a single
    // dataChanged from (3, 0) to (10, 5), which also covers the cells in between.
    if (m_nDirtyTop < 0) {
        m_nDirtyTop = m_nDirtyBottom = position;
        m_nDirtyLeft = m_nDirtyRight = column;
    } else {
        m_nDirtyTop = qMin(m_nDirtyTop, position);
        m_nDirtyBottom = qMax(m_nDirtyBottom, position);
        m_nDirtyLeft = qMin(m_nDirtyLeft, column);
        m_nDirtyRight = qMax(m_nDirtyRight, column);
    }
    ScheduleFlush();
}

void CMailGridModel::ScheduleFlush()
{
    // At most one flush event is outstanding at a time, and later changes wait for it.
    if (m_bFlushPosted)
        return;
    m_bFlushPosted = true;
    QCoreApplication::postEvent(this, new QEvent(kFlushEvent));
}

void CMailGridModel::FlushPendingRows()
{
    // Cell changes go out before the insertion, while their rectangle still covers only rows the
    // views already know.
    FlushCellChanges();
    if (m_nPending == 0)
        return;
    beginInsertRows(QModelIndex(), m_nAnnounced, m_nAnnounced + m_nPending - 1);
    m_nAnnounced += m_nPending;
    m_nPending = 0;
    endInsertRows();
}

void CMailGridModel::FlushCellChanges()
{
    if (m_nDirtyTop < 0)
        return;
    const QModelIndex topLeft = index(m_nDirtyTop, m_nDirtyLeft);
    const QModelIndex bottomRight = index(m_nDirtyBottom, m_nDirtyRight);
    // Cleared before emitting, so a change reported while views handle the signal starts a new
    // rectangle.
    m_nDirtyTop = m_nDirtyBottom = m_nDirtyLeft = m_nDirtyRight = -1;
    // The order key is left out on purpose: a changed check or colour never moves a sorted row.
    static const QList<int> kShownRoles = {Qt::DisplayRole,    Qt::CheckStateRole, Qt::DecorationRole,
                                           Qt::ForegroundRole, Qt::BackgroundRole, Qt::ToolTipRole};
    emit dataChanged(topLeft, bottomRight, kShownRoles);
}

bool CMailGridModel::event(QEvent* event)
{
    if (event->type() == kFlushEvent) {
        // The flag is cleared first, so anything changed during the flush can post a fresh event.
        m_bFlushPosted = false;
        FlushPendingRows();
        return true;
    }
    return QAbstractTableModel::event(event);
}
