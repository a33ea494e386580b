/*
 * Keeps two mirrored maps between folder directories and 32-bit ids, plus whole names keyed by id,
 * and stores them in a text file with one entry per line. Load rebuilds all three maps from the
 * file. Sync reconciles them with the directories on disk through Assign, and Save writes the
 * result back. A whole name is kept only while its id still maps to a directory.
 */
#include "platform/maildir/StoreIds.h"
#include "platform/files/WholeFileWrite.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>

namespace {
// The first line of the file must equal this after trimming, or Load rejects the file.
constexpr char kMagic[] = "mavrin-store-ids 1";
// "whole <id> <name>": three fields, so that a reader that knows only "<id> <dir>" passes it by.
constexpr char kWholeName[] = "whole";
}

CStoreIds::CStoreIds(QString rootPath)
    : m_path(QDir(rootPath).filePath(FileName()))
{
}

bool CStoreIds::Load()
{
    m_byDir.clear();
    m_byId.clear();
    m_wholeNames.clear();
    m_next = 1;
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.front().trimmed() != kMagic)
        return false;
    quint64 next = 1;
    // Whole names are held aside until every directory line is read, so a whole line may come
    // before its id's line and still be kept.
    std::map<quint32, QString> wholeNames;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].trimmed().split(' ');
        if (fields.size() == 3 && fields[0] == kWholeName) {
            bool ok = false;
            const quint32 id = fields[1].toUInt(&ok);
            const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[2]));
            if (ok && !name.isEmpty())
                wholeNames.emplace(id, name);
            continue;
        }
        if (fields.size() != 2)
            continue;
        bool ok = false;
        // Both line kinds carry one number: for "next 7" it is the second field, for "12 .A.B" the
        // first.
        const quint64 value = fields[0] == "next" ? fields[1].toULongLong(&ok) : fields[0].toULongLong(&ok);
        if (!ok || value == 0 || value > 0xFFFFFFFFu)
            continue;
        if (fields[0] == "next") {
            next = std::max(next, value);
            continue;
        }
        const QByteArray dir = QByteArray::fromPercentEncoding(fields[1]);
        // The first line for a directory or an id wins, so the two maps stay exact mirrors.
        if (dir.isEmpty() || m_byDir.count(dir) || m_byId.count(quint32(value)))
            continue;
        m_byDir.emplace(dir, quint32(value));
        m_byId.emplace(quint32(value), dir);
        // The counter stays past every loaded id even when the next line is low or missing: ids 3
        // and 9 with "next 4" give 10.
        next = std::max(next, value + 1);
    }
    for (auto& [id, name] : wholeNames)
        if (m_byId.count(id))
            m_wholeNames.emplace(id, std::move(name));
    // A counter past the last id means the ids are used up; Assign then refuses.
    m_next = next > 0xFFFFFFFFu ? 0 : quint32(next);
    return true;
}

bool CStoreIds::Save() const
{
    QByteArray text = kMagic;
    text += "\nnext " + QByteArray::number(m_next) + '\n';
    for (const auto& [id, dir] : m_byId)
        text += QByteArray::number(id) + ' ' + dir.toPercentEncoding() + '\n';
    for (const auto& [id, name] : m_wholeNames)
        text += QByteArray(kWholeName) + ' ' + QByteArray::number(id) + ' ' + name.toUtf8().toPercentEncoding() + '\n';
    // Every byte checked and on the disk before it replaces the old list: a full disk leaves the
    // ids as they were.
    return WriteWholeFile(m_path, text, true) == 0;
}

bool CStoreIds::Sync(std::vector<QByteArray> present)
{
    // Sorting makes new ids follow name order: ".A" is given its id before ".B".
    std::sort(present.begin(), present.end());
    bool changed = false;
    const std::set<QByteArray> keep(present.begin(), present.end());
    for (auto it = m_byDir.begin(); it != m_byDir.end();) {
        if (keep.count(it->first)) {
            ++it;
            continue;
        }
        m_byId.erase(it->second);
        m_wholeNames.erase(it->second);
        it = m_byDir.erase(it);
        changed = true;
    }
    for (const QByteArray& dir : present) {
        // Assign gives 0 only when ids are used up; that directory stays without an id and is not
        // counted as a change.
        if (!m_byDir.count(dir) && Assign(dir) != 0)
            changed = true;
    }
    return changed;
}

quint32 CStoreIds::Assign(const QByteArray& dir)
{
    if (const quint32 known = IdOf(dir))
        return known;
    if (m_next == 0)
        return 0;
    const quint32 id = m_next;
    // Handing out 0xFFFFFFFF sets the counter to 0, which the check above then refuses.
    m_next = id == 0xFFFFFFFFu ? 0 : id + 1;
    m_byDir.emplace(dir, id);
    m_byId.emplace(id, dir);
    return id;
}

quint32 CStoreIds::IdOf(const QByteArray& dir) const
{
    const auto it = m_byDir.find(dir);
    return it == m_byDir.end() ? 0 : it->second;
}

std::optional<QByteArray> CStoreIds::DirOf(quint32 id) const
{
    const auto it = m_byId.find(id);
    if (it == m_byId.end())
        return std::nullopt;
    return it->second;
}

QString CStoreIds::WholeName(quint32 id) const
{
    const auto it = m_wholeNames.find(id);
    return it == m_wholeNames.end() ? QString() : it->second;
}

void CStoreIds::SetWholeName(quint32 id, const QString& name)
{
    // Unknown ids and empty names are ignored, as Load ignores them.
    if (m_byId.count(id) && !name.isEmpty())
        m_wholeNames[id] = name;
}
