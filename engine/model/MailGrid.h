#pragma once
// The message grid's data: rows of seven cells, owned by the engine side and shown by the
// list view through a model adapter. Rows keep their identity (their address) for as long as
// they stay in the grid, whatever order a view sorts them in.
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <memory>
#include <vector>

using COLORREF = quint32; // 0x00BBGGRR, red in the low byte

constexpr COLORREF kGridDefaultColor = 0xFF000000; // "the grid's own colour", no explicit colour
constexpr COLORREF kRowCheckedBackground = 0xE5E5E5;
constexpr COLORREF kRowUncheckedBackground = 0xFFFFFF;
constexpr COLORREF kLostMessageText = 0x0000FF;
constexpr int kNoImage = -1;

enum MailGridColumn {
    kColCheck = 0,
    kColIcon = 1,
    kColAttachment = 2,
    kColFrom = 3,
    kColSubject = 4,
    kColDate = 5,
    kColKey = 6,
    kMailGridColumns = 7
};

class CMailGrid;
class CMailGridRow;

// One cell. Setters notify the grid so that a view can redraw the cell.
// Cells live inside their row and hold no value of their own: the row keeps the values in the
// few forms the grid uses (texts, the check, the key) and anything else aside, so that a grid of
// hundreds of thousands of messages stays small.
class CMailGridCell
{
public:
    // The value as it was set, or an invalid variant when none was.
    QVariant GetValue() const;
    void SetValue(const QVariant& value, bool redraw = true);
    // A value with an empty type: it is kept but the grid shows no text for it.
    void SetHiddenValue(const QVariant& value);
    bool IsValueShown() const { return m_bValueShown; }

    int GetImage() const { return m_nImage; }
    void SetImage(int image, bool redraw = true);
    COLORREF GetTextColor() const { return m_textColor; }
    void SetTextColor(COLORREF color, bool redraw = true);
    COLORREF GetBackgroundColor() const { return m_backColor; }
    void SetBackgroundColor(COLORREF color, bool redraw = true);
    bool IsReadOnly() const { return m_bReadOnly; }
    void AllowEdit(bool allow) { m_bReadOnly = !allow; }

    bool IsCheckCell() const { return m_bCheckCell; }
    void MakeCheckCell() { m_bCheckCell = true; }

    CMailGridRow* GetParentRow() const;
    int GetColumn() const { return m_nColumn; }

private:
    friend class CMailGridRow;
    // Where the value is: nowhere, in the cell (a bool), in the row's text or key slot, or in
    // the row's store for other values.
    enum class ValueSlot : quint8 { None, Bool, RowText, RowKey, Other };

    CMailGridCell() = default;
    void Changed(bool redraw);
    void StoreValue(const QVariant& value);

    COLORREF m_textColor = kGridDefaultColor;
    COLORREF m_backColor = kGridDefaultColor;
    int m_nImage = kNoImage;
    quint8 m_nColumn = 0;
    ValueSlot m_slot = ValueSlot::None;
    bool m_bBool = false;
    bool m_bValueShown = true;
    bool m_bCheckCell = false;
    bool m_bReadOnly = false;
};

class CMailGridRow
{
public:
    explicit CMailGridRow(CMailGrid* grid);
    ~CMailGridRow();
    CMailGridRow(const CMailGridRow&) = delete;
    CMailGridRow& operator=(const CMailGridRow&) = delete;

    int GetItemCount() const { return kMailGridColumns; }
    CMailGridCell* GetItem(int column);
    const CMailGridCell* GetItem(int column) const;
    CMailGrid* GetOwnerList() const { return m_pGrid; }
    // Position in the grid's insertion order; -1 until the row is added. Rows are only appended
    // and removed all at once, so the position never changes while the row is in the grid.
    int GetPosition() const { return m_nPosition; }

    // The message key held by cell 6 (first-block offset), 0 when the cell holds none.
    quint64 GetKey() const;
    // The check cell's value: true when checked.
    bool IsChecked() const;

private:
    friend class CMailGrid;
    friend class CMailGridCell;
    static constexpr int kTextColumns = 3; // From, Subject, Date
    static int TextSlot(int column) { return column >= kColFrom && column <= kColDate ? column - kColFrom : -1; }

    // First, so that a cell finds its row from its own address and column.
    CMailGridCell m_cells[kMailGridColumns];
    CMailGrid* m_pGrid;
    int m_nPosition = -1;
    quint64 m_key = 0;
    QString m_texts[kTextColumns];
    // Values of other types, made when the first one is set.
    std::unique_ptr<QVariant[]> m_pOther;
};

// Told about every change so that a view can follow the data. Row changes come in pairs, one
// call before the grid changes and one after, as a Qt item model must announce them.
class CMailGridObserver
{
public:
    virtual ~CMailGridObserver() = default;
    virtual void OnRowsAboutToBeRemoved() = 0;
    virtual void OnRowsRemoved() = 0;
    virtual void OnRowAboutToBeAdded(int position) = 0;
    virtual void OnRowAdded(int position) = 0;
    virtual void OnCellChanged(const CMailGridRow* row, int column) = 0;
};

class CMailGrid
{
public:
    CMailGrid() = default;
    CMailGrid(const CMailGrid&) = delete;
    CMailGrid& operator=(const CMailGrid&) = delete;

    void RemoveAll();
    // A new row with one cell per column; it is not in the grid until AddRow.
    std::unique_ptr<CMailGridRow> CreateRow();
    CMailGridRow* AddRow(std::unique_ptr<CMailGridRow> row);

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    CMailGridRow* GetRow(int position) const;

    // The row the view shows as current; none after RemoveAll.
    CMailGridRow* GetCurSel() const { return m_pCurrent; }
    void SetCurSel(CMailGridRow* row) { m_pCurrent = row; }

    void SetObserver(CMailGridObserver* observer) { m_pObserver = observer; }
    void NotifyCellChanged(const CMailGridRow* row, int column);

    // The grid's one copy of a sender text: a folder holds many messages from few senders, and
    // equal texts then share their characters.
    QString SharedSenderText(const QString& text);

private:
    QSet<QString> m_senders;
    std::vector<std::unique_ptr<CMailGridRow>> m_rows;
    CMailGridRow* m_pCurrent = nullptr;
    CMailGridObserver* m_pObserver = nullptr;
};
