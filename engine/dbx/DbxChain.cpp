// Following a message's chain of data blocks and writing its text to a file.
#include "engine/dbx/ChainWriter.h"
#include "engine/dbx/DbxReader.h"
#include "engine/dbx/TempFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <sys/stat.h>

namespace {

constexpr quint32 kNulRuleBlockSize = 512;
constexpr int kMaxNumberedNames = 100000;
// Headers this far apart or closer are read through the file's read window.
constexpr quint32 kNearHeader = 4096;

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
    m_chainExtents.Clear();
    m_headerSlabs.StartChain();
    // No range taken reaches past this: a chain running forwards is never looked up.
    quint64 highestEnd = 0;
    quint64 lastHead = 0;

    const quint64 length = m_file.GetLength();
    quint32 cur = first;
    while (cur != 0) {
        // A chain that loops back ends at the first block it already visited.
        if (cur < highestEnd && m_chainExtents.Overlaps(cur, quint64(cur) + 1))
            break;
        if (pumpAndRecord) {
            Pump();
            AddUsedBlock(cur);
        }
        if (quint64(cur) + kDbxBlockHeaderSize > length)
            break;
        unsigned char head[kDbxBlockHeaderSize];
        // A chain's first header, and one close behind the last, come from the file's read
        // window; after a jump (blocks out of file order) just the header is read, not a window
        // that would go unused, or it comes from the slabs when the chain jumps around one
        // stretch of the file.
        const bool onwards = lastHead == 0 || (cur > lastHead && cur - lastHead <= kNearHeader);
        qint64 got = 0;
        if (onwards)
            got = m_file.ReadAt(cur, head, sizeof(head));
        else if (m_headerSlabs.Find(m_file, cur, head))
            got = qint64(sizeof(head));
        else
            got = m_file.ReadDirect(cur, head, sizeof(head));
        lastHead = cur;
        if (got < 0) {
            // Counted by the file; the message is what the chain held up to here.
            measure.incomplete = true;
            break;
        }
        if (std::size_t(got) < sizeof(head))
            break;
        // Where the next block's questions go: fetched while this one is recorded.
        const quint32 next = ReadLE32(head + 12);
        m_chainExtents.Prefetch(next);
        m_headerSlabs.Prefetch(next);
        const quint32 used = ReadLE32(head + 8);
        const quint64 dataStart = quint64(cur) + kDbxBlockHeaderSize;
        const quint64 data = std::min<quint64>(std::min<quint32>(used, kDbxBlockDataMax), length - dataStart);
        const quint64 end = dataStart + data;
        // A block whose bytes overlap what the chain already took ends it, like a loop: a damaged
        // chain stepping through a region a few bytes at a time would otherwise repeat its bytes
        // hundreds of times over.
        if (cur < highestEnd && m_chainExtents.Overlaps(cur, end))
            break;
        m_chainExtents.Take(cur, end);
        highestEnd = std::max(highestEnd, end);

        measure.layout.Add(cur, quint32(data));
        measure.nulToUnderscore = ReadLE32(head + 4) != kNulRuleBlockSize;
        measure.total += used;
        measure.textBytes += data;
        ++measure.blocks;
        cur = next;
    }
    return measure;
}

bool CDbxReader::WriteChain(const ChainMeasure& measure, const QString& path)
{
    // The same text as the decoding threads' message files, each block read once.
    quint64 readErrors = 0;
    const bool ok = WriteChainFile(m_file, measure.layout, measure.nulToUnderscore, path, readErrors);
    m_file.AddReadErrors(readErrors);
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
    const ChainMeasure measure = MeasureChain(firstLow, true);
    if (measure.total == 0)
        return false;

    QString target;
    if (!ClaimTempName(folder, name, target))
        return false;
    if (markOnly)
        return true;
    try {
        return WriteChain(measure, target);
    } catch (...) {
        QFile::remove(target);
        return false;
    }
}
