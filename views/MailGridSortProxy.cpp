#include "views/MailGridSortProxy.h"

#include "views/MailGridModel.h"

namespace {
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
    if (from < 0 || from + count > text.size())
        return -1;
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return -1;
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
    setDynamicSortFilter(true);
}

void CMailGridSortProxy::SetGridModel(CMailGridModel* model)
{
    m_pGridModel = model;
    setSourceModel(model);
}

qint64 CMailGridSortProxy::DateSortKey(const QString& text)
{
    // "Tue, 03 Jan 2006 10:00:00": the year may have any number of digits.
    if (text.size() < 25 || text[3] != u',' || text[4] != u' ')
        return 0;
    const int day = Digits(text, 5, 2);
    const int month = MonthNumber(QStringView(text).mid(8, 3));
    const int yearEnd = text.indexOf(u' ', 12);
    const int year = yearEnd > 12 ? Digits(text, 12, yearEnd - 12) : -1;
    const int hour = Digits(text, yearEnd + 1, 2);
    const int minute = Digits(text, yearEnd + 4, 2);
    const int second = Digits(text, yearEnd + 7, 2);
    if (day < 0 || month == 0 || year < 0 || hour < 0 || minute < 0 || second < 0)
        return 0;
    return ((((static_cast<qint64>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
}

bool CMailGridSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!m_pGridModel)
        return QSortFilterProxyModel::lessThan(left, right);
    const CMailGridRow* a = m_pGridModel->RowAt(left.row());
    const CMailGridRow* b = m_pGridModel->RowAt(right.row());
    const int column = left.column();
    const CMailGridCell* x = a ? a->GetItem(column) : nullptr;
    const CMailGridCell* y = b ? b->GetItem(column) : nullptr;
    if (!x || !y)
        return x == nullptr && y != nullptr;
    switch (column) {
    case kColCheck:
        return x->GetValue().toBool() < y->GetValue().toBool();
    case kColIcon:
    case kColAttachment:
        return x->GetImage() < y->GetImage();
    case kColKey:
        return x->GetValue().toULongLong() < y->GetValue().toULongLong();
    case kColDate: {
        const qint64 dx = DateSortKey(x->GetValue().toString());
        const qint64 dy = DateSortKey(y->GetValue().toString());
        if (dx != dy)
            return dx < dy;
        break;
    }
    default:
        break;
    }
    // Texts (and dates without a time) by their letters, ignoring case, then by the grid order.
    const int order = QString::compare(x->GetValue().toString(), y->GetValue().toString(), Qt::CaseInsensitive);
    if (order != 0)
        return order < 0;
    return a->GetPosition() < b->GetPosition();
}
