// Following a message's chain of data blocks and writing its text to a file.
#include "engine/dbx/ChainBlocks.h"
#include "engine/dbx/DbxReader.h"
#include "engine/dbx/TempFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>

namespace {

constexpr quint32 kNulRuleBlockSize = 512;
constexpr int kMaxNumberedNames = 100000;

// lstat, not stat: a dangling link at the target name still occupies it.
bool PathExists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool RemoveIfPresent(const QString& path)
{
    if (!PathExists(path))
        return true;
    QFile::remove(path);
    return !PathExists(path);
}

} // namespace

QString IntToString(qint32 value)
{
    return QString::number(value);
}

void CDbxReader::Pump()
{
    if (m_pfnPump)
        m_pfnPump(m_pCallbackUser);
}

CDbxReader::ChainMeasure CDbxReader::MeasureChain(quint32 first, bool pumpAndRecord)
{
    ChainMeasure measure;
    // A large earlier chain would make clear() walk many buckets for every message after it.
    if (m_visited.bucket_count() > 4096)
        m_visited = {};
    else
        m_visited.clear();

    const quint64 length = m_file.GetLength();
    quint32 cur = first;
    while (cur != 0) {
        // A chain that loops back ends at the first block it already visited.
        if (!m_visited.insert(cur).second)
            break;
        if (pumpAndRecord) {
            Pump();
            AddUsedBlock(cur);
        }
        if (quint64(cur) + kDbxBlockHeaderSize > length)
            break;
        unsigned char head[kDbxBlockHeaderSize];
        const qint64 got = m_file.ReadAt(cur, head, sizeof(head));
        if (got < 0)
            throw std::runtime_error("read error");
        if (std::size_t(got) < sizeof(head))
            break;
        measure.nulToUnderscore = ReadLE32(head + 4) != kNulRuleBlockSize;
        measure.total += ReadLE32(head + 8);
        ++measure.blocks;
        cur = ReadLE32(head + 12);
    }
    return measure;
}

bool CDbxReader::WriteChain(quint32 first, const ChainMeasure& measure, const QString& path)
{
    CPrivateFileWriter out;
    if (!out.Open(path))
        return false;
    bool ok = ForEachChainBlock(
        [this](quint64 offset, void* buffer, std::size_t length) { return m_file.ReadAt(offset, buffer, length); },
        m_file.GetLength(), first, measure.blocks, measure.nulToUnderscore,
        [&out](const unsigned char* data, std::size_t length) { return out.Write(data, length); });
    ok = out.Close() && ok;
    if (!ok)
        QFile::remove(path); // never leave a partial message under the name
    return ok;
}

bool CDbxReader::ClaimTempName(QString folder, QString& name, QString& target)
{
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    target = folder + name;
    if (RemoveIfPresent(target))
        return true;
    const QString baseName = name;
    for (int k = 0; k < kMaxNumberedNames; ++k) {
        const QString candidate = folder + IntToString(k) + baseName;
        if (RemoveIfPresent(candidate)) {
            target = candidate;
            name = IntToString(k) + baseName;
            return true;
        }
    }
    return false;
}

bool CDbxReader::ExtractMessage(QString folder, QString& name, quint32 firstLow, quint32 /*firstHigh*/, bool markOnly)
{
    if (firstLow == 0)
        return false;
    ChainMeasure measure;
    try {
        measure = MeasureChain(firstLow, true);
    } catch (...) {
        return false;
    }
    if (measure.total == 0)
        return false;

    QString target;
    if (!ClaimTempName(folder, name, target))
        return false;
    if (markOnly)
        return true;
    try {
        return WriteChain(firstLow, measure, target);
    } catch (...) {
        QFile::remove(target);
        return false;
    }
}
