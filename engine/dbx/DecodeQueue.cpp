#include "engine/dbx/DecodeQueue.h"

#include <QFile>

#include <algorithm>

namespace {
// Enough to keep every worker busy behind a large message, also when it is one among thousands of
// small ones (the rest wait behind it, done, to be output in order); few enough that a stop
// drops little.
constexpr std::size_t kChainsPerThread = 64;
// Message files of a save that wait in the temporary folder at most (one chain always goes,
// whatever its size): enough for several workers to write large messages at once.
constexpr quint64 kMaxFileBytesInFlight = 256ull << 20;
// Block lists of the chains handed out at most (one chain always goes, whatever its size): a
// scattered chain takes an entry a block, and a damaged index may name the same long chain
// hundreds of times.
constexpr quint64 kMaxLayoutBytesInFlight = 32ull << 20;

// A worker reads the text from the .dbx file as it decodes and keeps none of it: only a save's
// message file stays behind until the chain is taken.
quint64 WaitingBytes(const DecodedChain& chain)
{
    return chain.messageFile.isEmpty() ? 0 : chain.bytes;
}

// The memory a chain's block list holds until the worker has followed it.
quint64 LayoutBytes(const DecodedChain& chain)
{
    return quint64(chain.layout.Runs().capacity()) * sizeof(CChainLayout::Run);
}
} // namespace

CDecodeQueue::CDecodeQueue(int threads, Work work)
    : m_work(std::move(work))
{
    try {
        for (int i = 0; i < std::max(1, threads); ++i)
            m_threads.emplace_back([this] { WorkerLoop(); });
    } catch (...) {
        // A thread that cannot start: those that did are ended, not left running unjoined.
        StopWorkers();
        throw;
    }
}

CDecodeQueue::~CDecodeQueue()
{
    StopWorkers();
    Clear();
}

void CDecodeQueue::StopWorkers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

int CDecodeQueue::DefaultThreads()
{
    // The user-interface thread follows the chains and fills the grid meanwhile.
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 6);
}

void CDecodeQueue::Submit(DecodedChain chain)
{
    {
        std::lock_guard lock(m_mutex);
        m_bytes += WaitingBytes(chain);
        // Counted as handed out: the worker moves the block list away before the chain is taken.
        const quint64 layoutBytes = LayoutBytes(chain);
        m_layoutBytes += layoutBytes;
        m_slots.push_back({std::move(chain), layoutBytes, false});
    }
    m_wake.notify_one();
}

bool CDecodeQueue::IsEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_slots.empty();
}

bool CDecodeQueue::IsFull() const
{
    std::lock_guard lock(m_mutex);
    return m_slots.size() >= kChainsPerThread * m_threads.size() || m_bytes >= kMaxFileBytesInFlight
        || m_layoutBytes >= kMaxLayoutBytesInFlight;
}

bool CDecodeQueue::HasRoomBeside(quint64 heldBytes) const
{
    std::lock_guard lock(m_mutex);
    return m_bytes + heldBytes < kMaxFileBytesInFlight;
}

std::optional<DecodedChain> CDecodeQueue::TakeOldest(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [this] { return !m_slots.empty() && m_slots.front().done; };
    if (!ready() && (wait.count() <= 0 || !m_done.wait_for(lock, wait, ready)))
        return std::nullopt;
    DecodedChain chain = std::move(m_slots.front().chain);
    m_layoutBytes -= m_slots.front().layoutBytes;
    m_slots.pop_front();
    --m_nextToStart;
    m_bytes -= WaitingBytes(chain);
    return chain;
}

void CDecodeQueue::Clear()
{
    std::unique_lock lock(m_mutex);
    // Chains no worker has started go at once; a started one is waited for (a worker holds it).
    m_slots.erase(m_slots.begin() + std::ptrdiff_t(m_nextToStart), m_slots.end());
    m_done.wait(lock, [this] { return m_busy == 0; });
    for (const Slot& slot : m_slots) {
        if (!slot.chain.messageFile.isEmpty())
            QFile::remove(slot.chain.messageFile);
    }
    m_slots.clear();
    m_nextToStart = 0;
    m_bytes = 0;
    m_layoutBytes = 0;
}

void CDecodeQueue::WorkerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_nextToStart < m_slots.size(); });
        if (m_stop)
            return;
        // Slots stay where they are while they are worked on: the caller only takes finished
        // ones from the front and adds at the back.
        Slot& slot = m_slots[m_nextToStart++];
        ++m_busy;
        lock.unlock();
        m_work(slot.chain);
        lock.lock();
        slot.done = true;
        --m_busy;
        m_done.notify_all();
    }
}
