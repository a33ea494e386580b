#pragma once
// Sorting of the message grid by a clicked column. Rows are compared by their cells directly:
// texts without regard to case, dates by their time, check cells by their value. Rows keep
// their identity: the proxy only changes the order the view shows them in.
#include <QSortFilterProxyModel>

#include <array>
#include <vector>

class CMailGridModel;

class CMailGridSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit CMailGridSortProxy(QObject* parent = nullptr);

    void SetGridModel(CMailGridModel* model);

    // "Tue, 03 Jan 2006 10:00:00" as a number that orders by time; 0 for a text that is no date.
    static qint64 DateSortKey(const QString& text);

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // Order keys of the sorted column, one per source row, made once per row: the From,
    // Subject, date and key cells never change after a row is added.
    void EnsureKeys(int position) const;
    int CompareTexts(int a, int b) const;
    qint64 NumberKey(int position) const;
    void ExtendKeys(int rows) const;
    void DropKeys();

    CMailGridModel* m_pGridModel = nullptr;
    mutable int m_nKeyColumn = -1;
    // The first 16 UTF-16 units of each folded text, packed so that comparing the numbers
    // compares the texts' beginnings without a visit to each text's memory.
    using TextPrefix = std::array<quint64, 4>;
    mutable std::vector<TextPrefix> m_textPrefixes;
    mutable std::vector<QString> m_textKeys;
    mutable std::vector<qint64> m_numberKeys;
};
