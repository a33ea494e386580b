/*
 * Streams a synthetic .dbx file of many messages to disk while holding only one batch in memory. A
 * seeded plan fixes each message's disposition; messages go out in batches of one to four whose
 * block chains are interleaved in one region, followed by an index record for each indexed message
 * of the batch. After the last batch the tree over all records is appended and the header's count
 * and root are patched in place. The observer sees each message as it is written, and the returned
 * summary totals the file.
 */
#include "DbxSynth.h"

#include "DbxSynthMail.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dbxtest {

namespace {

// Pending bytes go to the file once they reach 8 MiB, which bounds memory on large files.
constexpr qsizetype kFlushAt = 8 * 1024 * 1024;
// Offsets in the format are 32-bit, so nothing may start or end past this.
constexpr quint64 kMaxOffset = 0xFFFFFFFFull;
// The signature the mail program writes at the start of a message folder; the reader ignores it.
constexpr unsigned char kFolderMagic[16] = {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F,
                                            0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0};

// Sequential writer with a large buffer; the header is patched in place at the end.
class StreamOut
{
public:
    bool Open(const QString& path)
    {
        m_file.setFileName(path);
        return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    quint64 Position() const { return m_written + quint64(m_pending.size()); }
    void Append(const QByteArray& bytes)
    {
        m_pending.append(bytes);
        if (m_pending.size() >= kFlushAt)
            Flush();
    }
    void AlignTo(quint32 align)
    {
        // The outer modulo makes an aligned position pad 0; at 0x24BE with align 4 the pad is 2.
        const quint64 pad = (align - Position() % align) % align;
        if (pad)
            Append(QByteArray(qsizetype(pad), '\0'));
    }
    bool Flush()
    {
        if (!m_pending.isEmpty()) {
            // After one failed write m_ok stays false, but m_written still advances so Position
            // keeps counting the bytes meant for the file.
            m_ok = m_ok && m_file.write(m_pending) == m_pending.size();
            m_written += quint64(m_pending.size());
            m_pending.clear();
        }
        return m_ok;
    }
    bool PatchAt(quint64 offset, const QByteArray& bytes)
    {
        // Pending data must reach the file before the seek, and the position is restored to the
        // end so later appends continue there.
        m_ok = Flush() && m_file.seek(qint64(offset)) && m_file.write(bytes) == bytes.size()
            && m_file.seek(qint64(m_written));
        return m_ok;
    }
    bool Close()
    {
        Flush();
        m_file.close();
        // Any earlier failed write or patch, or a close error, makes this fail.
        return m_ok && m_file.error() == QFileDevice::NoError;
    }

private:
    QFile m_file;
    QByteArray m_pending;
    quint64 m_written = 0;
    bool m_ok = true;
};

QByteArray LE32(quint32 value)
{
    QByteArray out(4, '\0');
    PutLE32(out.data(), value);
    return out;
}

// Exact counts per disposition, in shuffled order.
std::vector<Disposition> PlanDispositions(const SynthOptions& options, SynthRandom& random)
{
    const auto count = [&](double fraction) {
        // Fractions are clamped and rounded: 0.1 of 25 messages rounds 2.5 to 3.
        return quint64(std::llround(std::clamp(fraction, 0.0, 1.0) * double(options.messages)));
    };
    std::vector<Disposition> plan;
    plan.reserve(options.messages);
    const auto add = [&](Disposition d, quint64 n) {
        // add stops once the plan is full, so fractions summing past 1 shorten the later
        // dispositions first.
        for (quint64 i = 0; i < n && plan.size() < options.messages; ++i)
            plan.push_back(d);
    };
    add(Disposition::Lost, count(options.lostFraction));
    add(Disposition::Deleted, count(options.deletedFraction));
    add(Disposition::BrokenTail, count(options.brokenTailFraction));
    // Indexed takes whatever remains, possibly nothing.
    add(Disposition::Indexed, options.messages - plan.size());
    // The shuffle draws from the same layout stream as the batches, so the seed fixes both.
    for (std::size_t i = plan.size(); i > 1; --i)
        std::swap(plan[i - 1], plan[random.Range(0, i - 1)]);
    return plan;
}

// Slots of a batch region for each message's blocks: the chains are riffled together, and some
// run backwards or have two blocks swapped, so chains are neither contiguous nor all ascending.
std::vector<std::vector<quint32>> PlanSlots(const std::vector<quint32>& blockCounts, SynthRandom& random)
{
    std::vector<std::vector<quint32>> chainSlots(blockCounts.size());
    std::vector<quint32> remaining = blockCounts;
    quint64 left = 0;
    for (quint32 n : blockCounts)
        left += n;
    // Each slot goes to the message whose share of the still unplaced blocks contains the draw:
    // with remaining 2 and 1, pick 2 passes message 0 and lands in message 1.
    for (quint32 slot = 0; left > 0; ++slot, --left) {
        quint64 pick = random.Range(0, left - 1);
        std::size_t m = 0;
        while (pick >= remaining[m])
            pick -= remaining[m++];
        --remaining[m];
        // Slots are taken in rising order, so every chain ascends unless changed below.
        chainSlots[m].push_back(slot);
    }
    for (auto& chain : chainSlots) {
        // A draw of 0 from 0..9 reverses a chain; another such draw swaps two of its blocks, which
        // may be the same block.
        if (chain.size() > 1 && random.Range(0, 9) == 0)
            std::reverse(chain.begin(), chain.end());
        if (chain.size() > 2 && random.Range(0, 9) == 0)
            std::swap(chain[random.Range(0, chain.size() - 1)], chain[random.Range(0, chain.size() - 1)]);
    }
    return chainSlots;
}

} // namespace

const char* DispositionName(Disposition disposition)
{
    switch (disposition) {
    case Disposition::Indexed: return "indexed";
    case Disposition::Lost: return "lost";
    case Disposition::Deleted: return "deleted";
    case Disposition::BrokenTail: return "broken-tail";
    }
    return "?";
}

std::optional<SynthSummary> WriteSynthDbx(const QString& path, const SynthOptions& options,
                                          const SynthObserver& observer, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<SynthSummary> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    StreamOut out;
    if (!out.Open(path))
        return fail(QStringLiteral("cannot create %1").arg(path));

    // Derived from options.seed by a fixed transform, so a given seed repeats the layout.
    SynthRandom layoutRandom(options.seed * 0x100000001B3ull + 17);
    SynthMailFactory factory(options.seed, options.sizes);
    const std::vector<Disposition> plan = PlanDispositions(options, layoutRandom);

    QByteArray header(kHeaderSize, '\0');
    // Only the first 16 header bytes are set now; count and root are patched at the end.
    std::copy(std::begin(kFolderMagic), std::end(kFolderMagic), header.begin());
    out.Append(header);

    SynthSummary summary;
    std::vector<quint32> records; // indexed records in writing order: the index walk order
    // Only a capacity hint for the records; any count still fits.
    records.reserve(std::size_t(options.messages - std::min<quint64>(options.messages, options.messages / 5)));

    for (quint64 serial = 0; serial < options.messages;) {
        // One to four messages per batch, cut short by the messages left.
        const quint64 batch = std::min<quint64>(layoutRandom.Range(1, 4), options.messages - serial);
        std::vector<SynthMail> mails;
        std::vector<quint32> blockCounts;
        for (quint64 i = 0; i < batch; ++i) {
            mails.push_back(factory.Make(serial + i));
            blockCounts.push_back(BlocksFor(mails.back().text.size()));
        }
        const auto chainSlots = PlanSlots(blockCounts, layoutRandom);
        quint64 regionBlocks = 0;
        for (quint32 n : blockCounts)
            regionBlocks += n;

        out.AlignTo(4);
        const quint64 base = out.Position();
        // Checked before writing so no block in the region crosses 32 bits, with 4096 bytes to
        // spare past it.
        if (base + regionBlocks * kBlockSpan + 4096 > kMaxOffset)
            return fail(QStringLiteral("the file would outgrow 32-bit offsets after %1 messages").arg(serial));
        // The region is filled in memory with writes relative to base, then appended at once.
        QByteArray region(qsizetype(regionBlocks * kBlockSpan), '\0');
        std::vector<SynthMessage> infos(batch);
        for (quint64 i = 0; i < batch; ++i) {
            std::vector<quint32> offsets;
            for (quint32 slot : chainSlots[i])
                offsets.push_back(quint32(base + quint64(slot) * kBlockSpan));
            const Disposition d = plan[serial + i];
            // Each chain is written whole first, then deleted or broken-tail messages are
            // rewritten over it, as the builder's AddMessage does.
            WriteChain(region.data(), quint32(base), offsets, mails[i].text);
            if (d == Disposition::Deleted)
                MarkChainDeleted(region.data(), quint32(base), offsets);
            else if (d == Disposition::BrokenTail)
                BreakChainTail(region.data(), quint32(base), offsets, options.seed + serial + i);
            SynthMessage& info = infos[i];
            info.serial = serial + i;
            info.disposition = d;
            info.first = offsets.front();
            info.blocks = quint32(offsets.size());
            info.size = quint32(mails[i].text.size());
            info.attachments = mails[i].attachments;
            info.from = mails[i].from;
            info.subject = mails[i].subject;
        }
        out.Append(region);

        // Records follow the region in message order, the order `records` keeps and so the index
        // walk order.
        for (quint64 i = 0; i < batch; ++i) {
            SynthMessage& info = infos[i];
            if (info.disposition == Disposition::Indexed) {
                out.AlignTo(4);
                info.record = quint32(out.Position());
                info.indexPosition = qint64(records.size());
                // The record offset is known before encoding, so the record's self field matches
                // where it lands.
                out.Append(EncodeIndexRecord(RecordWithFirstBlock(info.first, quint32(info.serial)), info.record));
                records.push_back(info.record);
            }
            switch (info.disposition) {
            case Disposition::Indexed: ++summary.indexed; break;
            case Disposition::Lost: ++summary.lost; break;
            case Disposition::Deleted: ++summary.deleted; break;
            case Disposition::BrokenTail: ++summary.brokenTail; break;
            }
            summary.blocks += info.blocks;
            summary.textBytes += info.size;
            summary.largestBlocks = std::max(summary.largestBlocks, info.blocks);
            // The observer runs once the message's blocks and record are queued, not necessarily
            // flushed.
            if (observer)
                observer(info, mails[i].text);
        }
        serial += batch;
    }
    summary.messages = options.messages;

    if (!records.empty()) {
        out.AlignTo(4);
        quint64 next = out.Position();
        // Offsets are counted in 64 bits so the check below catches a tree that passes 32 bits,
        // though the planner receives truncated values.
        const auto nodes = PlanIndexTree(records, options.maxNodeEntries, [&next] {
            const quint64 at = next;
            next += kNodeSize;
            return quint32(at);
        });
        if (next > kMaxOffset)
            return fail(QStringLiteral("the index tree would outgrow 32-bit offsets"));
        // Nodes are appended in planning order, the same order the consecutive offsets were handed
        // out, so each lands at its own offset.
        for (const PlacedNode& placed : nodes)
            out.Append(EncodeTreeNode(placed.node, placed.offset));
        summary.root = nodes.front().offset;
        summary.indexCount = quint32(records.size());
        summary.treeNodes = quint32(nodes.size());
    }
    // Taken before the patches, which only overwrite header bytes and do not change the size.
    summary.fileSize = out.Position();
    // A failed patch clears the stream's success flag, which Close then reports.
    out.PatchAt(0xC4, LE32(summary.indexCount));
    out.PatchAt(0xE4, LE32(summary.root));
    if (!out.Close())
        return fail(QStringLiteral("cannot write %1").arg(path));
    return summary;
}

} // namespace dbxtest
