#pragma once
// Sorting of the message grid by a clicked column. Rows are compared by their cells directly:
// texts without regard to case, dates by their time, check cells by their value. Rows keep
// their identity: the proxy only changes the order the view shows them in.
#include <QSortFilterProxyModel>

class CMailGridModel;

class CMailGridSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit CMailGridSortProxy(QObject* parent = nullptr);

    void SetGridModel(CMailGridModel* model);

    // "Tue, 03 Jan 2006 10:00:00" as a number that orders by time; 0 for a text that is no date.
    static qint64 DateSortKey(const QString& text);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    CMailGridModel* m_pGridModel = nullptr;
};
