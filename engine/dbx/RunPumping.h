#pragma once
// CDbxReader::RunPumping: work that takes a while runs on a thread of its own while the caller's
// thread pumps, so that the window stays live. Where no thread can be had, it runs here.
#include "engine/dbx/DbxReader.h"

#include <chrono>
#include <future>
#include <system_error>
#include <utility>

template <typename Task, typename Tick>
void CDbxReader::RunPumping(Task&& task, Tick&& tick)
{
    std::future<void> done;
    try {
        done = std::async(std::launch::async, task);
    } catch (const std::system_error&) {
        task();
        return;
    }
    // A pump at once: the caller's work before this call has used up some of a frame already.
    do {
        tick();
        Pump();
    } while (done.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready);
    done.get();
}

template <typename Task>
void CDbxReader::RunPumping(Task&& task)
{
    RunPumping(std::forward<Task>(task), [] {});
}
