#pragma once
// The messages chosen one by one, as pairs of an upper-cased .dbx path and a message key.
#include <QString>
#include <QtGlobal>

#include <vector>

class CMailGrid;

class CMailSelection
{
public:
    CMailSelection() = default;
    virtual ~CMailSelection() = default;

    void Add(QString path, quint64 offset);
    void RemoveFile(QString path);
    bool HasFile(QString path) const;
    bool IsMessageSelected(QString path, quint64 offset) const;
    // Sets every row's check cell and background from the entries of that file.
    void MarkSelectedRows(QString path, CMailGrid& grid) const;

    int GetCount() const { return static_cast<int>(m_listPaths.size()); }
    const QString& GetPath(int i) const { return m_listPaths[i]; }
    quint64 GetOffset(int i) const { return m_listOffsets[i]; }

    // Upper-cases the letters a to z only, whatever the locale.
    static QString UpperAscii(QString path);

private:
    bool IsSelectedUpper(const QString& upperPath, quint64 offset) const;

    std::vector<QString> m_listPaths;
    std::vector<quint64> m_listOffsets;
};
