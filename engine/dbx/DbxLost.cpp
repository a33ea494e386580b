// Finding messages that no index entry refers to: a scan of the whole file for block headers,
// then a backward rebuild of every chain from its last block.
#include "engine/dbx/DbxReader.h"
#include "engine/dbx/RunPumping.h"
#include "engine/model/MailSelection.h"
#include "engine/dbx/UiSinks.h"

#include <algorithm>
#include <cstring>
#include <future>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DBX_SCAN_AVX2 1
#endif
#include <vector>

namespace {

constexpr quint32 kWindowStep = 0xFFFC;   // windows overlap by 4 bytes
constexpr std::size_t kWindowRead = 0x10000;
constexpr std::size_t kSector = 512;
constexpr quint64 kScanReserveBytes = 256; // file bytes per reserved candidate
constexpr std::size_t kHeadersPerPump = 1024;
constexpr std::size_t kIndexAsideFrom = std::size_t(1) << 20; // candidates
// The lost-message pass's work for its progress bar, in the time the scan takes for one byte: the
// table of the headers found is prepared (sorted, marked) at about kPrepareCostPerHeader a header,
// and every block of a lost chain is rebuilt, read and decoded at about kRebuildCostPerBlock.
// Before the rebuild has counted them, a file is taken to hold a header per block of 528 bytes, and
// every block that no indexed message took to be lost.
constexpr quint64 kFileBytesPerBlock = 528;
constexpr quint64 kPrepareCostPerHeader = 200;
constexpr quint64 kRebuildCostPerBlock = 10000;

// Window positions [from, to) that could not be read.
using BadRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// A read of the scan: counted as the run's read error or, for a scan made only to follow chains
// faster, not (the run may never need those bytes).
qint64 ScanRead(CDbxFile& file, bool countErrors, quint64 offset, void* buffer, std::size_t length)
{
    return countErrors ? file.ReadDirect(offset, buffer, length) : file.ReadShared(offset, buffer, length);
}

// A window that fails to read (bad sectors) is read again sector by sector, so that a bad
// sector costs only the headers that touch it. Sectors that still fail are zeroed and listed in
// `bad`. Returns the number of window bytes in the file.
qint64 ReadWindowAroundErrors(CDbxFile& file, quint64 start, std::vector<unsigned char>& window, BadRanges& bad,
                              bool countErrors)
{
    const quint64 inFile = std::min<quint64>(window.size(), file.GetLength() - std::min(start, file.GetLength()));
    for (quint64 at = 0; at < inFile;) {
        // Pieces follow the file's own sector boundaries, where a disk fails.
        const quint64 next = std::min<quint64>((start + at) / kSector * kSector + kSector - start, inFile);
        if (ScanRead(file, countErrors, start + at, window.data() + at, std::size_t(next - at)) < 0) {
            std::memset(window.data() + at, 0, std::size_t(next - at));
            if (!bad.empty() && bad.back().second == at)
                bad.back().second = next;
            else
                bad.emplace_back(at, next);
        }
        at = next;
    }
    return qint64(inFile);
}

bool Touches(const BadRanges& bad, std::size_t from, std::size_t to)
{
    return std::any_of(bad.begin(), bad.end(), [&](const auto& r) { return r.first < to && from < r.second; });
}

#if defined(DBX_SCAN_AVX2)
// The same test, thirty-two positions per step, on processors that have AVX2.
template <typename Hit>
__attribute__((target("avx2"))) std::size_t ScanSegmentAvx2(const unsigned char* data, quint32 base, std::size_t j,
                                                             std::size_t end, Hit& hit)
{
    if (j >= end)
        return j;
    const quint32 upper = (base + quint32(j)) >> 16;
    const __m256i low = _mm256_set1_epi8(char(upper & 0xFF));
    const __m256i high = _mm256_set1_epi8(char(upper >> 8));
    for (; j + 32 <= end; j += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j + 2));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j + 3));
        unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, low), _mm256_cmpeq_epi8(b, high))));
        while (mask) {
            const std::size_t k = j + std::size_t(__builtin_ctz(mask));
            mask &= mask - 1;
            if (ReadLE32(data + k) == quint32(base + k))
                hit(k);
        }
    }
    return j;
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Positions j in [begin, end) of the window where the 32-bit value equals base + j. This runs
// once per byte of the file. The upper half of base + j changes at most once per window, so the
// scan first looks for its two bytes at j+2 and j+3 (sixteen positions per step) and compares
// the whole value only where they match.
template <typename Hit>
void ScanSegment(const unsigned char* data, quint32 base, std::size_t begin, std::size_t end, Hit& hit)
{
    std::size_t j = begin;
#if defined(DBX_SCAN_AVX2)
    if (HasAvx2())
        j = ScanSegmentAvx2(data, base, j, end, hit);
#endif
#if defined(__SSE2__)
    if (j < end) {
        const quint32 upper = (base + quint32(j)) >> 16;
        const __m128i low = _mm_set1_epi8(char(upper & 0xFF));
        const __m128i high = _mm_set1_epi8(char(upper >> 8));
        // Each step reads bytes j+2 .. j+18; the caller's end keeps them inside the data.
        for (; j + 16 <= end; j += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + 2));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + 3));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, low), _mm_cmpeq_epi8(b, high))));
            while (mask) {
                const std::size_t k = j + std::size_t(__builtin_ctz(mask));
                mask &= mask - 1;
                if (ReadLE32(data + k) == quint32(base + k))
                    hit(k);
            }
        }
    }
#endif
    for (; j < end; ++j) {
        if (ReadLE32(data + j) == quint32(base + j))
            hit(j);
    }
}


template <typename Hit>
void ScanWindow(const unsigned char* data, quint32 base, std::size_t begin, std::size_t end, Hit&& hit)
{
    // Split where the upper half of the offset changes.
    const quint64 nextUpper = ((quint64(base) + begin) | 0xFFFF) + 1;
    const std::size_t split = std::size_t(std::min<quint64>(end, std::max<quint64>(begin, nextUpper - base)));
    ScanSegment(data, base, begin, split, hit);
    ScanSegment(data, base, split, end, hit);
}

} // namespace

bool CDbxReader::ScanForBlocks(bool pump, bool showProgress, bool countErrors)
{
    // One scan per opening of the file; starting afresh keeps the list in ascending order even
    // if a caller processes twice.
    m_pCandidates = std::make_unique<CandidateList>();
    m_candidateUsedReady = false;
    m_tableSerial = 0;
    // Block offsets are 32-bit: nothing beyond 4 GiB can hold its own offset.
    const quint64 length = std::min<quint64>(m_file.GetLength(), 0xFFFFFFFFull);

    // A mail file holds about one block header per 528 bytes, and its index records hold their
    // own offsets too. Reserving twice that (address space only: nothing is touched) spares the
    // scan a copy of the whole list near its end, which would stall the window and double the
    // list's memory for a moment.
    m_pCandidates->Reserve(std::size_t(length / kScanReserveBytes) + 16);
    std::vector<unsigned char> window(kWindowRead);
    BadRanges bad; // unreadable parts of the current window; empty when it read whole
    for (quint64 start = 0; length > 4 && start < length - 4; start += kWindowStep) {
        if (pump) {
            Pump();
            if (m_bAbort)
                return false;
        }
        if (showProgress)
            m_progress.Reach(start);
        bad.clear();
        qint64 got = ScanRead(m_file, countErrors, start, window.data(), kWindowRead);
        if (got < 0)
            got = ReadWindowAroundErrors(m_file, start, window, bad, countErrors);
        // Only offsets where a whole 16-byte header fits: 0 to length - 16.
        if (length < kDbxBlockHeaderSize || start > length - kDbxBlockHeaderSize)
            continue;
        const quint64 lastOffset = length - kDbxBlockHeaderSize;
        const std::size_t end = std::size_t(std::min<quint64>(kWindowStep, lastOffset - start + 1));
        const std::size_t inWindow = std::size_t(got);
        ScanWindow(window.data(), quint32(start), 0, std::min(end, inWindow >= 4 ? inWindow - 3 : 0),
                   [&](std::size_t j) {
                       if (Touches(bad, j, j + kDbxBlockHeaderSize))
                           return;
                       unsigned char head[kDbxBlockHeaderSize];
                       if (j + kDbxBlockHeaderSize <= inWindow) {
                           std::memcpy(head, window.data() + j, sizeof(head));
                       } else if (ScanRead(m_file, countErrors, start + j, head, sizeof(head)) != qint64(sizeof(head))) {
                           return;
                       }
                       BlockCandidate candidate;
                       candidate.offset = start + j;
                       candidate.blockSize = ReadLE32(head + 4);
                       candidate.usedBytes = ReadLE32(head + 8);
                       candidate.next = ReadLE32(head + 12);
                       m_pCandidates->AddTail(candidate);
                   });
    }
    // Chains are followed through it from now on. Tens of millions of headers take a while to
    // index: done aside, pumping meanwhile, where the scan pumps. Fewer take a few milliseconds.
    if (pump && m_pCandidates->GetCount() >= kIndexAsideFrom)
        RunPumping([this] { m_pCandidates->PrepareFindOffset(); });
    else
        m_pCandidates->PrepareFindOffset();
    m_tableSerial = m_file.OpenSerial();
    return true;
}

void CDbxReader::FindLostMessages(CMailGrid* grid, CDbxStatusWindow* status, bool save,
                                  const CMailSelection* selection, bool whole)
{
    m_progress.Start();
    if (status)
        status->SetWindowText(QStringLiteral("Finding lost emails ..."));
    // The scan takes the bar up to its share of the pass, by bytes; the rebuild the rest. Chains
    // that jumped around the file may have had the scan made already, to be followed: the bar then
    // starts where the scan would have ended.
    const quint64 length = std::min<quint64>(m_file.GetLength(), 0xFFFFFFFFull);
    const LostPassCost cost = EstimateLostPass(length);
    m_progress.BeginStage(length, m_progress.Between(100, cost.scan, cost.scan + cost.prepare + cost.rebuild));
    if (HasBlockTable())
        m_progress.Reach(length);
    else if (!ScanForBlocks(true, true, true))
        return;
    if (m_bAbort)
        return;
    RecoverLostMessages(grid, status, save, selection, whole);
}

CDbxReader::LostPassCost CDbxReader::EstimateLostPass(quint64 length) const
{
    const quint64 blocks = length / kFileBytesPerBlock;
    const quint64 headers = HasBlockTable() ? m_pCandidates->GetCount() : blocks;
    const quint64 lost = blocks - std::min<quint64>(blocks, m_pUsedBlocks.size());
    return {length, headers * kPrepareCostPerHeader, lost * kRebuildCostPerBlock};
}

std::size_t CDbxReader::MarkUsedCandidates()
{
    m_candidateUsed.assign(m_pCandidates->GetCount(), false);
    std::size_t marked = 0;
    for (const BlockRef& block : m_pUsedBlocks) {
        const std::ptrdiff_t i = m_pCandidates->FindOffset(block.Offset());
        if (i >= 0 && !m_candidateUsed[std::size_t(i)]) {
            m_candidateUsed[std::size_t(i)] = true;
            ++marked;
        }
    }
    m_candidateUsedReady = true;
    return m_candidateUsed.size() - marked;
}

quint64 CDbxReader::FindPrevBlock(quint64 offset) const
{
    return m_pCandidates->FindPrev(offset);
}

void CDbxReader::RecoverLostMessages(CMailGrid* grid, CDbxStatusWindow* status, bool save,
                                     const CMailSelection* selection, bool whole)
{
    const bool hasFile = save && selection && selection->HasFile(m_strDbxPath);
    // Millions of candidates take a while to mark and to index: done aside, pumping meanwhile.
    // None (a tiny or an empty file) need no thread. The rest of the bar stands for the blocks that
    // no message has taken, those of lost chains: the rebuild walks through them a chain at a time.
    const LostPassCost cost = EstimateLostPass(std::min<quint64>(m_file.GetLength(), 0xFFFFFFFFull));
    const std::size_t candidates = m_pCandidates->GetCount();
    m_progress.BeginStage(candidates, m_progress.Between(100, cost.prepare, cost.prepare + cost.rebuild));
    quint64 unusedBlocks = 0;
    if (candidates > 0) {
        // The bar moves as the table is prepared, once for each step of it.
        std::atomic<std::size_t> prepared{0};
        std::size_t shown = 0;
        const auto show = [this, &shown](std::size_t done) {
            if (done != shown)
                m_progress.Reach(done);
            shown = done;
        };
        RunPumping(
            [this, &unusedBlocks, &prepared] {
                m_pCandidates->PreparePredecessors(&prepared);
                unusedBlocks = MarkUsedCandidates();
            },
            [&show, &prepared] { show(prepared.load(std::memory_order_relaxed)); });
        show(candidates);
    }
    m_progress.BeginStage(unusedBlocks, 100);
    quint64 walkedBlocks = 0;

    // A stop ends the rebuild between steps; the messages handed out before it are still output.
    for (std::size_t i = 0; i < candidates && !m_bAbort; ++i) {
        // Passing over a header costs less than a pump: one for every 1,024 of them.
        if (i % kHeadersPerPump == 0) {
            Pump();
            if (m_bAbort)
                break;
        }
        const BlockCandidate candidate = m_pCandidates->At(i);
        if (candidate.next != 0 || m_candidateUsed[i])
            continue;

        // Backwards from the last block: each step is the first candidate pointing at the one
        // before (what FindPrevBlock answers), found by position.
        quint64 cur = candidate.offset;
        std::ptrdiff_t at = std::ptrdiff_t(i);
        quint64 first = 0;
        m_chainPath.clear();
        while (cur != 0) {
            Pump();
            if (m_bAbort)
                break;
            AddUsedBlock(cur, at);
            m_chainPath.push_back(quint32(at));
            first = cur;
            at = m_pCandidates->PredecessorOf(std::size_t(at));
            cur = at < 0 ? 0 : m_pCandidates->OffsetAt(std::size_t(at));
        }
        // Followed forwards, the chain is these blocks the other way round, as far as it goes.
        std::reverse(m_chainPath.begin(), m_chainPath.end());
        if (m_bAbort)
            break;
        AddUsedBlock(first);
        walkedBlocks += m_chainPath.size();

        bool write = true;
        if (save && m_nSaveRange == SAVERANGE_SELECTED) {
            // A file with neither chosen messages nor a whole-file mark saves nothing, as its
            // indexed pass does.
            write = whole || (hasFile && selection->IsMessageSelected(m_strDbxPath, first));
        }
        if (write)
            HandOutMessage(grid, status, save, quint32(first), true, walkedBlocks);
        if (!m_chainPath.empty())
            m_progress.Reach(walkedBlocks);
        m_chainPath.clear();
    }
    std::vector<quint32>().swap(m_chainPath);
    DeliverDecoded(grid, status, save, true);
}
