// The end of the application object: nothing of the preview runs on after it.
#include "app/MavrinSarvellApp.h"
#include "views/PreviewRenderQueue.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

// A preview still being prepared when the program ends is waited for, and one that has not
// started yet never starts: both would otherwise run on while the application objects go.
TEST(AppExitTest, TheApplicationObjectWaitsForThePreviewsBeingPrepared)
{
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<bool> exiting{false};
    // A large message: its parse goes on well after the exit began.
    const auto parseLargeMessage = [&] {
        ++started;
        while (!exiting)
            QThread::yieldCurrentThread();
        QThread::msleep(100);
        ++finished;
    };
    {
        CMavrinSarvellApp app;
        PreviewRenderQueue queue([](PreviewRenderQueue::Renderer) {});
        queue.SetRenderFunction([&](const QString&, const QString&) {
            ++started;
            return PreviewRenderQueue::Renderer();
        });
        // Both workers busy, a request queued behind them.
        PreviewWorkers().start(parseLargeMessage);
        PreviewWorkers().start(parseLargeMessage);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started == 2; }));
        queue.Request(QStringLiteral("message.eml"), QStringLiteral("doc1"));
        exiting = true;
    }
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(started, 2) << "a preview started after the exit began";
    EXPECT_EQ(PreviewWorkers().activeThreadCount(), 0);
}
