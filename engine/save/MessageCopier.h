#pragma once
// Puts a save's message files into their disk folder on a few threads of its own, so that the
// thread that takes the messages from the engine (the user-interface thread) does none of the file
// work. Each file's name is fixed when it is handed over, so the copies may end in any order.
#include "engine/dbx/MessageFile.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class CMessageCopier
{
public:
    // What the copies that ended came to; `incomplete` ones are counted in `saved` too.
    struct Tally
    {
        int saved = 0;
        int incomplete = 0;
        int failed = 0;
        int error = 0; // errno of the first copy that failed, where it had one
    };

    // Starts as many of `threads` as can be had; with none, each copy is made when handed over.
    explicit CMessageCopier(int threads = DefaultThreads());
    // Finishes every copy handed over.
    ~CMessageCopier();
    CMessageCopier(const CMessageCopier&) = delete;
    CMessageCopier& operator=(const CMessageCopier&) = delete;

    // Enough to keep up with the decoding threads' message files.
    static int DefaultThreads();

    // Puts the file in place as `target` and then lets it go: moved there when the temporary folder
    // and the target lie on one file system, else copied (CopyMessageFile). Either way the target
    // appears whole under its name. `incomplete`: the file holds only the part of the message
    // that could be read.
    void Copy(CMessageFile file, QString target, bool incomplete);
    // The copies that ended since the last call.
    Tally TakeEnded();
    // Whether every copy handed over has ended, waiting at most `wait` for that.
    bool WaitAllEnded(std::chrono::milliseconds wait);

private:
    struct Job
    {
        CMessageFile file;
        QString target;
        bool incomplete = false;
    };
    void WorkerLoop();
    void Run(Job& job);
    bool MoveIntoPlace(const QString& source, const QString& target);

    std::mutex m_mutex;
    std::condition_variable m_wake;  // workers: a copy was handed over, or stop
    std::condition_variable m_ended; // caller: a copy ended
    std::deque<Job> m_jobs;
    int m_busy = 0;
    bool m_stop = false;
    Tally m_tally;
    std::atomic<bool> m_moveFails{false}; // another file system: every file is copied
    std::vector<std::thread> m_threads;
};
