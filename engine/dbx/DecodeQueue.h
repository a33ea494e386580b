#pragma once
// Message chains decoded on a few worker threads. The engine hands the chains out in its own
// order and takes the results back in that order, so the grid and the save see the messages
// as if they had been decoded one after the other, while the user-interface thread stays free
// to pump and to see a stop.
#include "engine/dbx/ChainLayout.h"
#include "engine/mime/CdoMessage.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct DecodedChain
{
    // Handed out: the chain as the measuring pass found it.
    quint32 first = 0;
    CChainLayout layout; // its blocks
    quint64 bytes = 0;   // the text's length as measured (a save's message file holds it until taken)
    bool nulToUnderscore = false;
    bool incomplete = false; // the measuring pass ended at a read error
    bool deleted = false;
    QString messageFile;          // where to write the message text (a save), else empty
    QString scratchFolder;        // where a text whose blocks lie apart may be put in order
    quint64 workDone = 0;         // the pass's work done once it is output (the progress bar)
    bool wantAttachments = false; // the grid shows whether there are any
    // Filled by a worker.
    bool readOk = false;  // some text was read: the message is output (incomplete when a read failed)
    bool written = false; // the text is in messageFile
    quint64 readErrors = 0;
    CdoListFields fields;
    QString dateText; // the grid's date cell (list mode)
};

class CDecodeQueue
{
public:
    using Work = std::function<void(DecodedChain&)>;

    // `work` runs on the worker threads, one chain at a time per thread.
    CDecodeQueue(int threads, Work work);
    ~CDecodeQueue();
    CDecodeQueue(const CDecodeQueue&) = delete;
    CDecodeQueue& operator=(const CDecodeQueue&) = delete;

    // A sensible number of workers for this machine.
    static int DefaultThreads();

    void Submit(DecodedChain chain);
    bool IsEmpty() const;
    // True when enough is in flight: the oldest should be taken before more is handed out.
    bool IsFull() const;
    // Whether message files held elsewhere, `heldBytes` of them, leave room beside those in flight
    // for another one: together they keep to the same bound.
    bool HasRoomBeside(quint64 heldBytes) const;
    // The oldest chain once it is decoded, waiting at most `wait` for it.
    std::optional<DecodedChain> TakeOldest(std::chrono::milliseconds wait);
    // Forgets every chain not yet taken, and their message files; returns once no worker is busy
    // with one.
    void Clear();

private:
    struct Slot
    {
        DecodedChain chain;
        quint64 layoutBytes = 0; // its block list's memory when handed out
        bool done = false;
    };
    void WorkerLoop();
    void StopWorkers();

    Work m_work;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // workers: a chain was handed out, or stop
    std::condition_variable m_done; // caller: a chain was decoded
    std::deque<Slot> m_slots;       // oldest first; those before m_nextToStart are started
    std::size_t m_nextToStart = 0;
    quint64 m_bytes = 0;       // message files waiting
    quint64 m_layoutBytes = 0; // block lists of the chains not yet taken
    int m_busy = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
