#pragma once
// The table model over the engine's message grid. The grid tells it every change through its
// observer; the model announces rows to the views in batches while a listing adds them one by
// one: consecutive appends are collected and announced together on the next turn of the event
// loop, or as soon as a batch grows large, so a view never sees a row the model has not
// announced and never pays one model change per row.
#include "engine/model/MailGrid.h"
#include "views/ImageList.h"

#include <QAbstractTableModel>

class CMailGridModel : public QAbstractTableModel, public CMailGridObserver
{
    Q_OBJECT
public:
    // Extra roles: the row object, and a value that orders the column's cells.
    enum Role {
        kRowRole = Qt::UserRole + 1, // CMailGridRow* as quintptr
        kSortRole,
    };
    static constexpr int kMaxBatch = 2048; // rows announced at once at the latest

    explicit CMailGridModel(CMailGrid* grid, QObject* parent = nullptr);
    ~CMailGridModel() override;

    // The model keeps its own copies (images are shared, copies are cheap).
    void SetCellImages(const CImageList& images) { m_cellImages = images; }
    void SetHeaderImages(const CImageList& images) { m_headerImages = images; }

    static QString ColumnTitle(int column);
    static int HeaderImage(int column); // -1: the header shows its title

    // Announces the rows that arrived since the last batch now.
    void FlushPendingRows();
    int PendingRowCount() const { return m_nPending; }
    // The row object at a model row (insertion order); null outside the announced rows.
    CMailGridRow* RowAt(int row) const;
    CMailGrid* Grid() const { return m_pGrid; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // CMailGridObserver
    void OnRowsAboutToBeRemoved() override;
    void OnRowsRemoved() override;
    void OnRowAboutToBeAdded(int position) override;
    void OnRowAdded(int position) override;
    void OnCellChanged(const CMailGridRow* row, int column) override;

    bool event(QEvent* event) override;

private:
    void ScheduleFlush();
    void FlushCellChanges();

    CMailGrid* m_pGrid;
    CImageList m_cellImages;
    CImageList m_headerImages;
    int m_nAnnounced = 0;   // rows the views know of
    int m_nPending = 0;     // rows added to the grid and not yet announced
    bool m_bFlushPosted = false;
    // Changed cells of announced rows, announced together with the next flush.
    int m_nDirtyTop = -1, m_nDirtyBottom = -1, m_nDirtyLeft = -1, m_nDirtyRight = -1;
};
