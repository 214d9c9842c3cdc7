/*
 * Checks the index-parallel helpers by what the callback observes: for_each_index runs each index
 * of [0, n) once, on at most max(1, threads) distinct threads, and for_each_index_within also lets
 * items run together only while their costs fit a budget. Callbacks record run counts, thread ids,
 * order or summed cost, in atomics or under a mutex, and the checks read these after the call
 * returns. Failure is tested by throwing from index 3, then checking at the catch that nothing was
 * still inside the callback and that most later indices never started.
 */
#include "platform/parallel/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace parallel = tolvane::platform::parallel;

namespace {

TEST(ParallelTest, EveryIndexRunsOnceWhateverTheThreadCount) {
    // -1 and 0 are expected to act as one thread: the thread check below allows std::max(1,
    // threads) ids, which is 1 for both.
    for (const int threads : {-1, 0, 1, 3, 16}) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> runs(50);
        std::mutex mutex;
        std::set<std::thread::id> workers;
        parallel::for_each_index(runs.size(), threads, [&](std::size_t i) {
            ++runs[i];
            // std::set is not thread-safe, so the insert needs the lock; the atomic counter above
            // does not.
            const std::lock_guard lock(mutex);
            workers.insert(std::this_thread::get_id());
        });
        for (const auto& count : runs) EXPECT_EQ(count, 1);
        EXPECT_LE(workers.size(), static_cast<std::size_t>(std::max(1, threads)));
    }
    // Zero items must never reach the callback, whatever the thread count.
    parallel::for_each_index(0, 4, [](std::size_t) { FAIL() << "nothing to run"; });
}

TEST(ParallelTest, OneThreadRunsInOrderOnTheCallersThread) {
    std::vector<std::size_t> order;
    const auto caller = std::this_thread::get_id();
    parallel::for_each_index(5, 1, [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(ParallelTest, AFailureStopsNewItemsAndIsRethrownOnceTheRunningOnesEnd) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::atomic<int> started = 0;
        std::atomic<bool> running_when_rethrown = false;
        std::atomic<int> running = 0;
        try {
            parallel::for_each_index(1000, threads, [&](std::size_t i) {
                ++started;
                ++running;
                if (i == 3) {
                    // Decremented before throwing so the failing item is not counted as still
                    // running.
                    --running;
                    throw std::runtime_error("item 3");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                --running;
            });
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            // Read first in the handler: nonzero means the exception reached the caller while
            // another item was still mid-callback.
            running_when_rethrown = running != 0;
            EXPECT_STREQ(error.what(), "item 3");
        }
        EXPECT_FALSE(running_when_rethrown);
        // With four threads a few items may be in flight when index 3 fails; fewer than 100 of
        // 1000 started shows the rest were skipped.
        EXPECT_LT(started, 100) << "items after the failure are not started";
    }
}

TEST(ParallelTest, ItemsRunTogetherOnlyWithinTheBudgetAndAnOversizedOneRunsAlone) {
    // Costs in units of memory; 10 fit at once.
    const std::vector<std::size_t> costs{6, 6, 3, 3, 12, 1, 1, 5};
    std::mutex mutex;
    std::size_t held = 0, most_held = 0;
    int together_with_oversized = 0;
    bool oversized_running = false;
    std::vector<int> runs(costs.size());
    parallel::for_each_index_within(costs, 10, 4, [&](std::size_t i) {
        {
            const std::lock_guard lock(mutex);
            ++runs[i];
            if (oversized_running) ++together_with_oversized;
            held += costs[i];
            if (costs[i] > 10) {
                oversized_running = true;
                // Counts a clash when something is already held as the oversized item begins, e.g.
                // held 15 from a running 3 plus its own 12.
                together_with_oversized += held != costs[i] ? 1 : 0;
            } else {
                // Peak is tracked only for in-budget items: 6 + 3 = 9 may overlap, but 6 + 6 = 12
                // must not.
                most_held = std::max(most_held, held);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::lock_guard lock(mutex);
        held -= costs[i];
        if (costs[i] > 10) oversized_running = false;
    });
    for (const int count : runs) EXPECT_EQ(count, 1);
    EXPECT_LE(most_held, 10u);
    EXPECT_EQ(together_with_oversized, 0);
}

}  // namespace
