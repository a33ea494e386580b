#include "engine/save/MessageCopier.h"
#include "engine/save/MessageCopy.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

CMessageCopier::CMessageCopier(int threads)
{
    for (int i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { WorkerLoop(); });
        } catch (const std::system_error&) {
            break; // the copies go on with fewer threads, or on the caller's
        }
    }
}

CMessageCopier::~CMessageCopier()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

int CMessageCopier::DefaultThreads()
{
    // A copy is mostly the kernel's work on two folders' locks; more threads only queue on them.
    return std::clamp(int(std::thread::hardware_concurrency()) / 4, 1, 2);
}

void CMessageCopier::Copy(CMessageFile file, QString target, bool incomplete)
{
    Job job{std::move(file), std::move(target), incomplete};
    if (m_threads.empty()) {
        Run(job);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

CMessageCopier::Tally CMessageCopier::TakeEnded()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_tally, Tally());
}

bool CMessageCopier::WaitAllEnded(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, wait, [this] { return m_jobs.empty() && m_busy == 0; });
}

void CMessageCopier::Run(Job& job)
{
    bool saved = false;
    int error = 0;
    try {
        if (MoveIntoPlace(job.file.Path(), job.target)) {
            saved = true;
            job.file.Release();
        } else {
            saved = CopyMessageFile(job.file.Path(), job.target, &error);
        }
    } catch (...) {
        // Memory that cannot be had fails this copy only; it is counted like any other.
    }
    job.file.Remove();
    std::lock_guard lock(m_mutex);
    if (!saved) {
        ++m_tally.failed;
        if (m_tally.error == 0)
            m_tally.error = error;
    } else {
        ++m_tally.saved;
        m_tally.incomplete += job.incomplete ? 1 : 0;
    }
}

bool CMessageCopier::MoveIntoPlace(const QString& source, const QString& target)
{
    // A rename replaces the target at once, whole; it saves a copy, a new file and a removal.
    if (m_moveFails.load(std::memory_order_relaxed))
        return false;
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (errno == EXDEV)
        m_moveFails.store(true, std::memory_order_relaxed);
    return false;
}

void CMessageCopier::WorkerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Whatever was handed over is copied before the workers end.
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_busy;
        lock.unlock();
        Run(job);
        lock.lock();
        --m_busy;
        m_ended.notify_all();
    }
}
