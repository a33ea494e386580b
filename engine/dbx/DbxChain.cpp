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
// Headers read after a jump before the whole file is scanned for them, at the least, and the
// bytes of file a scan reads in the time of one such read.
constexpr quint64 kFarReadsBeforeScan = 1024;
constexpr quint64 kScanBytesPerFarRead = 4096;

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

qint64 CDbxReader::ChainHeader(quint32 cur, unsigned char* head, std::ptrdiff_t near, bool jumped)
{
    if (near >= 0) {
        const TableHeader header = m_pCandidates->HeaderAt(std::size_t(near));
        for (int i = 0; i < 4; ++i)
            head[i] = static_cast<unsigned char>(cur >> (8 * i));
        qToLittleEndian<quint32>(header.fullSize ? quint32(kNulRuleBlockSize) : 0u, head + 4);
        qToLittleEndian<quint32>(header.dataBytes, head + 8);
        qToLittleEndian<quint32>(header.next, head + 12);
        return qint64(kDbxBlockHeaderSize);
    }
    // A header the table does not hold (its first word is not its offset), or no table yet: a
    // chain's first header, and one close behind the last, come from the file's read window; after
    // a jump (blocks out of file order) just the header is read, not a window that would go unused.
    return jumped ? m_file.ReadDirect(cur, head, kDbxBlockHeaderSize) : m_file.ReadAt(cur, head, kDbxBlockHeaderSize);
}

CDbxReader::ChainMeasure CDbxReader::MeasureChain(quint32 first, bool pumpAndRecord)
{
    ChainMeasure measure;
    m_chainExtents.Clear();
    if (HasBlockTable())
        m_tableExtents.Reset(*m_pCandidates, m_file.GetLength());
    // No range taken reaches past this: a chain running forwards is never looked up.
    quint64 highestEnd = 0;
    quint64 lastHead = 0;
    std::ptrdiff_t last = -1; // the last block's place in the block table

    const quint64 length = m_file.GetLength();
    // The table's positions of a lost chain's blocks, as its rebuild found them: no look-up.
    const bool onPath = !m_chainPath.empty() && HasBlockTable() && m_chainPath.front() < m_pCandidates->GetCount()
                     && m_pCandidates->OffsetAt(m_chainPath.front()) == first;
    quint32 cur = first;
    while (cur != 0) {
        const bool jumped = lastHead != 0 && (cur <= lastHead || cur - lastHead > kNearHeader);
        if (jumped && !HasBlockTable() && ++m_farHeaderReads > FarReadsBeforeScan()) {
            // Following this file's chains costs more reads than a scan of the whole file: made
            // now, once, every header after it comes from memory.
            m_farHeaderReads = 0;
            // Blocks taken so far stay with the ranges of blocks read from the file.
            if (ScanForBlocks(pumpAndRecord, false, pumpAndRecord && m_bScanFollows))
                m_tableExtents.Reset(*m_pCandidates, m_file.GetLength());
            last = -1;
        }
        std::ptrdiff_t at = -1;
        if (HasBlockTable() && quint64(cur) + kDbxBlockHeaderSize <= length) {
            const std::size_t step = std::size_t(measure.blocks);
            const std::ptrdiff_t near = onPath && step < m_chainPath.size() ? std::ptrdiff_t(m_chainPath[step])
                                      : last < 0                          ? -1
                                                                          : last + 1;
            at = m_pCandidates->FindOffset(cur, near);
        }
        // A chain that loops back ends at the first block it already visited.
        if (cur < highestEnd && Overlaps(cur, quint64(cur) + 1, at))
            break;
        if (pumpAndRecord) {
            Pump();
            AddUsedBlock(cur, at);
        }
        if (quint64(cur) + kDbxBlockHeaderSize > length)
            break;
        unsigned char head[kDbxBlockHeaderSize];
        const qint64 got = ChainHeader(cur, head, at, jumped);
        last = at;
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
        if (at < 0)
            m_chainExtents.Prefetch(next);
        else
            m_pCandidates->Prefetch(next);
        const quint32 used = ReadLE32(head + 8);
        const quint64 dataStart = quint64(cur) + kDbxBlockHeaderSize;
        const quint64 data = std::min<quint64>(std::min<quint32>(used, kDbxBlockDataMax), length - dataStart);
        const quint64 end = dataStart + data;
        // A block whose bytes overlap what the chain already took ends it, like a loop: a damaged
        // chain stepping through a region a few bytes at a time would otherwise repeat its bytes
        // hundreds of times over.
        if (cur < highestEnd && Overlaps(cur, end, at))
            break;
        if (at >= 0)
            m_tableExtents.Take(std::size_t(at));
        else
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

bool CDbxReader::Overlaps(quint64 begin, quint64 end, std::ptrdiff_t at) const
{
    if (m_chainExtents.Overlaps(begin, end))
        return true;
    if (!HasBlockTable())
        return false;
    return at >= 0 ? m_tableExtents.OverlapsAround(std::size_t(at), begin, end) : m_tableExtents.Overlaps(begin, end);
}

quint64 CDbxReader::FarReadsBeforeScan() const
{
    // The scan reads the file once, about 4 KiB in the time of one header read after a jump.
    // Where the lost-message pass scans anyway, making it early costs nothing.
    if (m_bScanFollows)
        return kFarReadsBeforeScan;
    return std::max<quint64>(kFarReadsBeforeScan, m_file.GetLength() / kScanBytesPerFarRead);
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
