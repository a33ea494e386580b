#pragma once
// The folder ids of one store. Each folder directory (".A.B") keeps the 32-bit id it was first
// given, across namespace objects and program runs: the ids live in a small control file at the
// store's root, replaced atomically on every change. Ids are never handed out twice. A folder
// whose name had to be shortened to fit the file system also keeps its whole name there, on a
// line of its own that readers without it skip.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <vector>

class CStoreIds
{
public:
    explicit CStoreIds(QString rootPath);

    static QString FileName() { return QStringLiteral("mavrin-store-ids"); }

    // Reads the control file; a missing file gives an empty map. False when the file exists but
    // cannot be read.
    bool Load();
    // Writes the control file (owner-only) through a temporary file and a rename.
    bool Save() const;

    // Gives every directory of `present` that has none an id (in name order) and forgets the
    // directories that are gone. True when anything changed.
    bool Sync(std::vector<QByteArray> present);
    // The id of the directory, giving it a new one when it has none; 0 when ids are used up.
    quint32 Assign(const QByteArray& dir);

    quint32 IdOf(const QByteArray& dir) const; // 0 when unknown
    std::optional<QByteArray> DirOf(quint32 id) const;

    // The whole name of a folder whose directory holds a shortened one; empty when none is kept.
    QString WholeName(quint32 id) const;
    // Kept while the folder's directory keeps its name and id.
    void SetWholeName(quint32 id, const QString& name);

private:
    QString m_path;
    quint32 m_next = 1;
    std::map<QByteArray, quint32> m_byDir;
    std::map<quint32, QByteArray> m_byId;
    std::map<quint32, QString> m_wholeNames;
};
