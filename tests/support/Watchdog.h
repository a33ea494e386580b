#pragma once
// Runs a piece of a test that could hang, or that changes its process (a resource limit), in a
// child process of the test (a GoogleTest death test) that an alarm ends: a hang fails the test
// after `seconds` instead of stalling the suite, and a crash fails it too. The child's own
// failures fail the test, with its output shown.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace watchdog_detail {
inline void OnAlarm(int)
{
    static const char text[] = "still running when the watchdog's time was up\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(3);
}

// The parent shows only the child's standard error: the failures go there.
inline int ReportFailures()
{
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
    }
    std::fflush(stderr);
    return result->Failed() ? 1 : 0;
}
} // namespace watchdog_detail

template <typename Body>
void ExpectEndsWithin(unsigned seconds, Body&& body)
{
    // The child runs the test again up to here in a new process: safe beside the engine's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGALRM, &watchdog_detail::OnAlarm);
            ::alarm(seconds);
            body();
            // _exit, not std::_Exit: ThreadSanitizer sees this one and fails the exit on a report.
            ::_exit(watchdog_detail::ReportFailures());
        },
        ::testing::ExitedWithCode(0), "");
}
