// The message index: the tree walk that yields the record offsets in order, and the reading of
// one index record into its fields.
#include "engine/dbx/DbxReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// No real index is deeper than a handful of levels; the bound keeps any input from
// exhausting the stack.
constexpr int kMaxTreeDepth = 512;

} // namespace

void CDbxReader::LoadIndex(quint32 root, quint32 count)
{
    m_dwCurOffset = root;
    m_nIndexCount = count;
    m_pIndex.reset();
    m_pIndex = std::make_unique<std::vector<IndexSlot>>();
    m_visitedNodes.clear();
    try {
        WalkIndexNode(0, root, 0, count);
        FinishIndex();
    } catch (...) {
        m_pIndex.reset();
    }
    m_visitedNodes = {};
}

void CDbxReader::WalkIndexNode(quint32 parent, quint32 node, quint32 first, quint32 count)
{
    WalkIndexNodeAt(parent, node, first, count, 0);
}

void CDbxReader::WalkIndexNodeAt(quint32 parent, quint32 node, quint64 first, quint64 count, int depth)
{
    if (first + count > m_nIndexCount)
        return;
    if (node > m_file.GetLength() || depth > kMaxTreeDepth)
        return;
    // A node reached twice in one walk would repeat its values forever (or twice); the first
    // visit is the one that counts.
    if (!m_visitedNodes.insert(node).second)
        return;

    unsigned char buf[kDbxTreeNodeSize];
    const qint64 got = m_file.ReadAt(node, buf, sizeof(buf));
    // An unreadable node (counted by the file) loses its own subtree only; a node cut by the
    // end of the file is not there.
    if (got < 0 || std::size_t(got) < sizeof(buf))
        return;

    const quint32 selfOffset = ReadLE32(buf + 0x00);
    const quint32 leftChild = ReadLE32(buf + 0x08);
    const quint32 parentField = ReadLE32(buf + 0x0C);
    const unsigned entries = buf[0x11];
    const quint32 leftCount = ReadLE32(buf + 0x14);
    if (selfOffset != node || parentField != parent || entries > kDbxTreeNodeMaxEntries)
        return;

    quint64 k = 0;
    if (leftChild != 0) {
        WalkIndexNodeAt(node, leftChild, first, leftCount, depth + 1);
        k = leftCount;
    }
    for (unsigned e = 0; e < entries; ++e) {
        const unsigned char* entry = buf + 0x18 + 12 * e;
        const quint32 value = ReadLE32(entry);
        const quint32 child = ReadLE32(entry + 4);
        const quint32 subCount = ReadLE32(entry + 8);
        if (value != 0) {
            if (first + k >= m_nIndexCount)
                return;
            m_pIndex->push_back({quint32(first + k), value});
            ++k;
        }
        if (child != 0) {
            WalkIndexNodeAt(node, child, first + k, subCount, depth + 1);
            k += subCount; // stored counts are trusted, whatever the child yielded
        }
    }
}

void CDbxReader::FinishIndex()
{
    // Positions written twice (lying counts make subtrees overlap) keep the later value, as an
    // array filled in walk order would.
    std::stable_sort(m_pIndex->begin(), m_pIndex->end(),
                     [](const IndexSlot& a, const IndexSlot& b) { return a.position < b.position; });
    std::vector<IndexSlot> unique;
    unique.reserve(m_pIndex->size());
    for (const IndexSlot& slot : *m_pIndex) {
        if (!unique.empty() && unique.back().position == slot.position)
            unique.back() = slot;
        else
            unique.push_back(slot);
    }
    *m_pIndex = std::move(unique);
}

quint32 CDbxReader::GetIndexEntry(quint32 position) const
{
    if (!m_pIndex)
        return 0;
    auto it = std::lower_bound(m_pIndex->begin(), m_pIndex->end(), position,
                               [](const IndexSlot& s, quint32 p) { return s.position < p; });
    return it != m_pIndex->end() && it->position == position ? it->record : 0;
}

void CDbxReader::FreeRecord()
{
    m_pRecordBody.reset();
    m_dwRecordBodyLen = 0;
    m_nRecordEntries = 0;
    m_dwFieldMask = 0;
    m_apFieldData.fill(nullptr);
    m_anFieldLen.fill(0);
    m_fieldPos.fill(0);
    m_fieldSet.fill(false);
}

void CDbxReader::ReadIndexRecord(quint32 offset)
{
    FreeRecord();
    m_dwCurOffset = offset;
    try {
        ParseIndexRecord();
    } catch (...) {
        FreeRecord();
    }
}

void CDbxReader::SetFieldStart(quint8 id, quint64 start, quint64 length)
{
    if (id >= 32)
        return;
    m_fieldPos[id] = start;
    m_anFieldLen[id] = quint32(length);
    m_fieldSet[id] = true;
}

void CDbxReader::SetFieldEnd(quint8 id, quint64 end)
{
    if (id >= 32 || !m_fieldSet[id])
        return;
    m_anFieldLen[id] = quint32(end - m_fieldPos[id]);
}

void CDbxReader::ParseIndexRecord()
{
    const quint32 offset = m_dwCurOffset;
    if (offset > m_file.GetLength())
        return;
    unsigned char head[kDbxRecordHeaderSize];
    const qint64 got = m_file.ReadAt(offset, head, sizeof(head));
    if (got < 0)
        throw std::runtime_error("read error");
    if (std::size_t(got) < sizeof(head) || ReadLE32(head) != offset)
        return;

    const quint32 storedLength = ReadLE32(head + 4);
    const quint8 entries = head[0x0A];
    // Only the bytes the file really holds become the body: a stored length is not trusted to
    // size memory, and bytes that were never read are never used.
    const quint64 available = m_file.GetLength() - (quint64(offset) + kDbxRecordHeaderSize);
    const quint64 wanted = std::min<quint64>(storedLength, available);
    auto body = std::make_unique<unsigned char[]>(std::max<quint64>(wanted, 1));
    const qint64 bodyGot = wanted ? m_file.ReadAt(quint64(offset) + kDbxRecordHeaderSize, body.get(), wanted) : 0;
    if (bodyGot < 0)
        throw std::runtime_error("read error");
    const quint64 bodyLen = quint64(bodyGot);
    m_pRecordBody = std::move(body);
    m_dwRecordBodyLen = quint32(bodyLen);
    m_nRecordEntries = entries;

    const quint64 dataStart = 4ull * entries;
    int lastIndirect = -1;
    for (unsigned j = 0; j < entries; ++j) {
        if (4ull * j + 4 > bodyLen)
            break; // the rest of the entry table lies outside the body
        const quint32 v = ReadLE32(m_pRecordBody.get() + 4 * j);
        const quint8 id = v & 0x7F;
        if (v & 0x80) {
            SetFieldStart(id, 4ull * j + 1, 3);
        } else {
            const quint64 pos = dataStart + (v >> 8);
            SetFieldStart(id, pos, 0);
            if (lastIndirect >= 0)
                SetFieldEnd(quint8(lastIndirect), pos);
            lastIndirect = id; // an id above 31 keeps no value but still ends the one before
        }
        if (id < 32)
            m_dwFieldMask |= 1u << id;
    }
    if (lastIndirect >= 0)
        SetFieldEnd(quint8(lastIndirect), bodyLen);

    // Keep only the fields whose bytes lie inside the body.
    for (int id = 0; id < 32; ++id) {
        if (!m_fieldSet[id])
            continue;
        const quint64 need = std::min<quint64>(m_anFieldLen[id], 4);
        if (m_fieldPos[id] + need > bodyLen) {
            m_fieldSet[id] = false;
            m_anFieldLen[id] = 0;
            m_dwFieldMask &= ~(1u << id);
            continue;
        }
        m_apFieldData[id] = m_pRecordBody.get() + m_fieldPos[id];
    }
}

quint32 CDbxReader::GetFieldValue(quint8 id) const
{
    if (id >= 32 || !m_apFieldData[id])
        return 0;
    const quint32 length = m_anFieldLen[id];
    const unsigned char* p = m_apFieldData[id];
    if (length >= 4)
        return ReadLE32(p);
    quint32 value = 0;
    for (quint32 i = 0; i < length; ++i)
        value |= quint32(p[i]) << (8 * i);
    return value;
}
