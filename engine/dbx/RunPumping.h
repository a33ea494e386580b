#pragma once
// CDbxReader::RunPumping: work that takes a while runs on a thread of its own while the caller's
// thread pumps, so that the window stays live. Where no thread can be had, it runs here.
#include "engine/dbx/DbxReader.h"

#include <chrono>
#include <future>
#include <system_error>

template <typename Task>
void CDbxReader::RunPumping(Task&& task)
{
    std::future<void> done;
    try {
        done = std::async(std::launch::async, task);
    } catch (const std::system_error&) {
        task();
        return;
    }
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        Pump();
    done.get();
}
