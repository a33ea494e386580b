/*
 * Sorts the grid's rows by the chosen column: lessThan compares source rows by their position in
 * CMailGridModel, and for the From, Subject, date and key columns it reads per-row keys rather
 * than the cells. Those keys are built lazily into mutable vectors indexed by source row:
 * case-folded text, a packed prefix of that text, and a number. The vectors grow whenever a
 * comparison reaches a row without a key. The cache is dropped on every sort call and before the
 * source model resets, and it is cleared inside ExtendKeys when the sort column changes. Rows that
 * compare equal keep their source order.
 */
#include "views/MailGridSortProxy.h"

#include "views/MailGridModel.h"

namespace {
// Returns 1 to 12 for an exact, case-sensitive three-letter month name, so "Jan" gives 1 and "jan"
// gives 0; DateSortKey treats 0 as no date.
int MonthNumber(QStringView name)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name == QLatin1StringView(kMonths[i]))
            return i + 1;
    }
    return 0;
}

// Digits at [from, from + count) as a number; -1 when any is not a digit.
int Digits(const QString& text, int from, int count)
{
    // A range that runs past the end gives -1 instead of a read out of bounds, e.g. size 10, from
    // 9, count 2.
    if (from < 0 || from + count > text.size())
        return -1;
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return -1;
        // Each digit shifts the value one decimal place: "03" gives 0, then 0*10+3 = 3. A count of
        // 0 yields 0, not -1.
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}
} // namespace

CMailGridSortProxy::CMailGridSortProxy(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setSortRole(CMailGridModel::kSortRole);
    setFilterRole(CMailGridModel::kRowRole); // nothing is filtered; keeps changes cheap
    // With dynamic sorting the proxy re-sorts when source rows change, so lessThan sees rows that
    // have no keys yet; EnsureKeys adds them.
    setDynamicSortFilter(true);
}

void CMailGridSortProxy::SetGridModel(CMailGridModel* model)
{
    m_pGridModel = model;
    setSourceModel(model);
    // The cached keys are indexed by row position, so they are dropped before a reset renumbers
    // the rows.
    if (model)
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CMailGridSortProxy::DropKeys);
}

qint64 CMailGridSortProxy::DateSortKey(const QString& text)
{
    // "Tue, 03 Jan 2006 10:00:00": the year may have any number of digits.
    if (text.size() < 25 || text[3] != u',' || text[4] != u' ')
        return 0;
    const int day = Digits(text, 5, 2);
    const int month = MonthNumber(QStringView(text).mid(8, 3));
    // The year runs from position 12 to the next space, so it may have any length. The check
    // yearEnd > 12 requires at least one digit.
    const int yearEnd = text.indexOf(u' ', 12);
    const int year = yearEnd > 12 ? Digits(text, 12, yearEnd - 12) : -1;
    const int hour = Digits(text, yearEnd + 1, 2);
    const int minute = Digits(text, yearEnd + 4, 2);
    const int second = Digits(text, yearEnd + 7, 2);
    if (day < 0 || month == 0 || year < 0 || hour < 0 || minute < 0 || second < 0)
        return 0;
    // For "Tue, 03 Jan 2006 10:00:00": day 3, month 1, yearEnd 16, year 2006, and the time fields
    // at 17, 20 and 23 give 20060103100000. Later times always give larger numbers.
    return ((((static_cast<qint64>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
}

void CMailGridSortProxy::DropKeys()
{
    // A column of -1 matches no sortColumn, so the next EnsureKeys rebuilds the keys.
    m_nKeyColumn = -1;
    m_textKeys = {};
    m_textPrefixes = {};
    m_numberKeys = {};
}

void CMailGridSortProxy::sort(int column, Qt::SortOrder order)
{
    // Every explicit sort starts from empty keys, so they are rebuilt from the current rows even
    // when the column is the same.
    DropKeys();
    QSortFilterProxyModel::sort(column, order);
}

void CMailGridSortProxy::ExtendKeys(int rows) const
{
    const int column = sortColumn();
    if (column != m_nKeyColumn) {
        m_nKeyColumn = column;
        m_textKeys.clear();
        m_textPrefixes.clear();
        m_numberKeys.clear();
    }
    // The date column gets both kinds of key: the number orders by time, and the text breaks ties.
    // The key column gets only numbers, and From and Subject get only text.
    const bool text = column == kColFrom || column == kColSubject || column == kColDate;
    const bool number = column == kColDate || column == kColKey;
    // The vectors this column uses grow together, so the longer one's size is the count of rows
    // already keyed.
    for (int position = static_cast<int>(qMax(m_textKeys.size(), m_numberKeys.size())); position < rows; ++position) {
        const CMailGridRow* row = m_pGridModel->RowAt(position);
        const CMailGridCell* cell = row ? row->GetItem(column) : nullptr;
        // A missing row or cell yields an empty QVariant, which becomes empty text and the number
        // 0.
        const QVariant value = cell ? cell->GetValue() : QVariant();
        if (text) {
            m_textKeys.push_back(value.toString().toCaseFolded());
            const QString& key = m_textKeys.back();
            TextPrefix prefix{};
            for (int i = 0; i < qMin<qsizetype>(key.size(), 16); ++i)
                prefix[i / 4] |= static_cast<quint64>(key[i].unicode()) << (48 - 16 * (i % 4));
            m_textPrefixes.push_back(prefix);
        }
        if (number)
            m_numberKeys.push_back(column == kColDate ? DateSortKey(value.toString())
                                                      : static_cast<qint64>(value.toULongLong()));
    }
}

void CMailGridSortProxy::EnsureKeys(int position) const
{
    const size_t made = qMax(m_textKeys.size(), m_numberKeys.size());
    // On a miss it keys every row up to rowCount, not just up to position, so one sort builds all
    // keys in a single pass.
    if (m_nKeyColumn != sortColumn() || static_cast<size_t>(position) >= made)
        ExtendKeys(m_pGridModel->rowCount());
}

int CMailGridSortProxy::CompareTexts(int a, int b) const
{
    EnsureKeys(qMax(a, b)); // before taking references: extending moves the keys
    const TextPrefix& px = m_textPrefixes[a];
    const TextPrefix& py = m_textPrefixes[b];
    // Texts that differ within the first 16 units are decided here, e.g. "abc" against "abd" in
    // prefix[0].
    if (px != py)
        return px < py ? -1 : 1;
    // The full folded texts are compared only when their first 16 units are equal.
    return m_textKeys[a].compare(m_textKeys[b]);
}

qint64 CMailGridSortProxy::NumberKey(int position) const
{
    EnsureKeys(position);
    return m_numberKeys[position];
}

bool CMailGridSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Source rows are the grid's positions; keys are looked up by position, without touching
    // the rows themselves.
    const int a = left.row();
    const int b = right.row();
    const int column = left.column();
    const int rows = m_pGridModel ? m_pGridModel->rowCount() : 0;
    // Out-of-range rows, and columns other than the sort column, fall back to the base comparison
    // by kSortRole.
    if (a < 0 || b < 0 || a >= rows || b >= rows || column != sortColumn())
        return QSortFilterProxyModel::lessThan(left, right);
    switch (column) {
    case kColCheck:
    case kColIcon:
    case kColAttachment: {
        const CMailGridCell* x = m_pGridModel->RowAt(a)->GetItem(column);
        const CMailGridCell* y = m_pGridModel->RowAt(b)->GetItem(column);
        // Check cells order false before true; icon and attachment cells order by their image
        // number.
        const int vx = column == kColCheck ? x->GetValue().toBool() : x->GetImage();
        const int vy = column == kColCheck ? y->GetValue().toBool() : y->GetImage();
        if (vx != vy)
            return vx < vy;
        break;
    }
    case kColKey:
    case kColDate:
        // Only the first NumberKey call can extend the keys; the later calls read the cache.
        if (NumberKey(a) != NumberKey(b))
            return NumberKey(a) < NumberKey(b);
        if (column == kColKey)
            break;
        [[fallthrough]]; // dates without a time: by their text
    case kColFrom:
    case kColSubject: {
        // Texts by their letters, ignoring case.
        const int order = CompareTexts(a, b);
        if (order != 0)
            return order < 0;
        break;
    }
    default:
        break;
    }
    return a < b; // equal cells keep the grid's order
}
