/*
 * Keeps the chosen messages as two parallel lists, entry i of m_listPaths going with entry i of
 * m_listOffsets. Paths are stored and compared after UpperAscii, so paths that differ only in
 * ASCII letter case match. Non-ASCII case differences still count. Every lookup is a linear scan
 * over all entries.
 */
#include "engine/model/MailSelection.h"
#include "engine/model/MailGrid.h"

// Only a-z change: "c:\mail\inbox.dbx" becomes "C:\MAIL\INBOX.DBX".
QString CMailSelection::UpperAscii(QString path)
{
    for (QChar& c : path) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(u - (u'a' - u'A'));
    }
    return path;
}

bool CMailSelection::IsSelectedUpper(const QString& upperPath, quint64 offset) const
{
    for (size_t i = 0; i < m_listPaths.size(); ++i) {
        if (m_listOffsets[i] == offset && m_listPaths[i] == upperPath)
            return true;
    }
    return false;
}

void CMailSelection::Add(QString path, quint64 offset)
{
    path = UpperAscii(std::move(path));
    // A pair that is already in the lists is not added twice.
    if (IsSelectedUpper(path, offset))
        return;
    m_listPaths.push_back(std::move(path));
    m_listOffsets.push_back(offset);
}

void CMailSelection::RemoveFile(QString path)
{
    path = UpperAscii(std::move(path));
    // Compacts in place and keeps the order. kept counts the surviving entries, and both lists are
    // cut to that count together so they stay parallel.
    size_t kept = 0;
    for (size_t i = 0; i < m_listPaths.size(); ++i) {
        if (m_listPaths[i] == path)
            continue;
        if (kept != i) {
            m_listPaths[kept] = std::move(m_listPaths[i]);
            m_listOffsets[kept] = m_listOffsets[i];
        }
        ++kept;
    }
    m_listPaths.resize(kept);
    m_listOffsets.resize(kept);
}

bool CMailSelection::HasFile(QString path) const
{
    path = UpperAscii(std::move(path));
    for (const QString& stored : m_listPaths) {
        if (stored == path)
            return true;
    }
    return false;
}

bool CMailSelection::IsMessageSelected(QString path, quint64 offset) const
{
    return IsSelectedUpper(UpperAscii(std::move(path)), offset);
}

void CMailSelection::MarkSelectedRows(QString path, CMailGrid& grid) const
{
    path = UpperAscii(std::move(path));
    const int count = grid.GetRowCount();
    for (int i = 0; i < count; ++i) {
        CMailGridRow* row = grid.GetRow(i);
        // The row key must be the same offset that was passed to Add. SetValue redraws by default,
        // and each row's background follows its new check value.
        const bool chosen = IsSelectedUpper(path, row->GetKey());
        row->GetItem(kColCheck)->SetValue(chosen);
        const COLORREF background = chosen ? kRowCheckedBackground : kRowUncheckedBackground;
        for (int column = 0; column < kMailGridColumns; ++column)
            row->GetItem(column)->SetBackgroundColor(background);
    }
}
