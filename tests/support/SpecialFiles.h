#pragma once
// Files that are not regular files, named like a .dbx file, and a guard that keeps a test from
// hanging on a FIFO that nobody writes.
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace specialfiles {

enum class Kind { Regular, Fifo, Directory, Socket, DanglingLink, LinkToFifo, LinkToDevice };

struct KindCase
{
    const char* label;
    Kind kind;
};

// Every kind above, the regular file first.
const std::vector<KindCase>& AllKinds();

// Makes `path` a file of that kind; a regular file gets `regularBytes`. `fifo` receives the
// FIFO to release when the kind leads to one (empty otherwise).
bool Make(Kind kind, const QString& path, const QByteArray& regularBytes, QString& fifo);

// While it lives, a call that blocks on the FIFO (an open that waits for a writer) is released
// after `seconds` by opening the FIFO's other end, and Fired() says so: the test fails instead
// of hanging.
class FifoHangGuard
{
public:
    explicit FifoHangGuard(QString fifo, int seconds = 30);
    ~FifoHangGuard();
    FifoHangGuard(const FifoHangGuard&) = delete;
    FifoHangGuard& operator=(const FifoHangGuard&) = delete;

    bool Fired() const;

private:
    QString m_fifo;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    bool m_bFired = false;
    std::thread m_thread;
};

} // namespace specialfiles
