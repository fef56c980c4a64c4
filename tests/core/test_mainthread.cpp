// Handing work to the main thread from another thread, and giving up on it.
#include "commandcentre.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(MainThread, RunsOnTheMainThreadAndWaits)
{
    CommandHarness h({}, false);
    std::atomic<bool> onMain{false};
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = CallOnMainThread([&] { onMain = wxIsMainThread(); return 42; }, -1); });
    ASSERT_TRUE(h.PumpUntil([&] { return answer != 0; }));
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(onMain);
    // Already on the main thread: at once.
    EXPECT_EQ(CallOnMainThread([] { return 7; }, -1), 7);
}

TEST(MainThread, AbandonedWorkNeverRunsLater)
{
    CommandHarness h({}, false);
    CommandCentre& cc = CommandCentre::GetSingleton();
    static std::atomic<int> runs{0};
    int result = 0;
    std::thread worker([&] { result = CallOnMainThread([] { return ++runs; }, -1); });
    // Shutdown begins before the main thread got to the call: the worker gives up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cc.SetShuttingDown(true);
    worker.join();
    EXPECT_EQ(result, -1);
    // The loop runs again (a later start): the stale call must not run.
    cc.SetShuttingDown(false);
    h.PumpUntil([] { return false; }, 100);
    EXPECT_EQ(runs, 0);
}
