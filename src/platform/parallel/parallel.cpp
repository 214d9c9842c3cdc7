/*
 * Runs indexed bodies over several threads while the items running at once keep their summed cost
 * within a budget. One Schedule, shared by every worker and guarded by its mutex, hands out
 * indices through take, and each worker reports back through finish, which wakes the waiting
 * workers to try again. The calling thread works beside the helper threads, joins them, then
 * rethrows the first failure recorded.
 */
#include "platform/parallel/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tolvane::platform::parallel {
namespace {

// The items not yet started, the resource the running ones hold, and the first failure.
class Schedule {
public:
    // The costs are held by reference, so the vector must outlive the schedule, as it does within
    // for_each_index_within.
    Schedule(const std::vector<std::size_t>& costs, std::size_t budget)
        : costs_(costs), budget_(budget), started_(costs.size(), false) {}

    // The next item to run, waiting while none fits; nothing once every item has started or a
    // body has failed.
    std::optional<std::size_t> take() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (failure_ || remaining_ == 0) return std::nullopt;
            // The scan starts at the lowest unstarted index, so a free thread takes the lowest
            // index that fits. With budget 10 and costs {6, 6, 3}, index 0 starts (6 held), index
            // 1 is skipped because 12 exceeds 10, and index 2 starts (9 held).
            for (std::size_t i = first_open_; i < costs_.size(); ++i) {
                if (started_[i] || !fits(costs_[i])) continue;
                started_[i] = true;
                --remaining_;
                held_ += costs_[i];
                ++running_;
                while (first_open_ < costs_.size() && started_[first_open_]) ++first_open_;
                return i;
            }
            // Woken by finish, after budget has come free or a failure has been recorded.
            changed_.wait(lock);
        }
    }

    void finish(std::size_t index, std::exception_ptr failure) {
        {
            const std::lock_guard lock(mutex_);
            held_ -= costs_[index];
            --running_;
            if (failure && !failure_) failure_ = std::move(failure);
        }
        // Every waiter is woken, since the freed budget may let several items fit and a failure
        // must stop them all.
        changed_.notify_all();
    }

    void rethrow_failure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // With nothing running, any item fits, so an item whose cost alone exceeds the budget still
    // runs rather than blocking forever.
    bool fits(std::size_t cost) const { return running_ == 0 || held_ + cost <= budget_; }

    const std::vector<std::size_t>& costs_;
    const std::size_t budget_;
    std::vector<bool> started_;
    std::size_t remaining_ = costs_.size();
    std::size_t first_open_ = 0;
    std::size_t held_ = 0;
    std::size_t running_ = 0;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

void work(Schedule& schedule, const Body& body) {
    while (const std::optional<std::size_t> index = schedule.take()) {
        std::exception_ptr failure;
        try {
            body(*index);
        } catch (...) {
            failure = std::current_exception();
        }
        schedule.finish(*index, failure);
    }
}

}  // namespace

void for_each_index_within(const std::vector<std::size_t>& costs, std::size_t budget, int threads,
                           const Body& body) {
    if (costs.empty()) return;
    if (threads <= 1 || costs.size() == 1) {
        for (std::size_t i = 0; i < costs.size(); ++i) body(i);
        return;
    }
    Schedule schedule(costs, budget);
    // The caller is one worker, so the helpers number one less than the threads used: 4 threads
    // and 10 items give 3 helpers, 8 threads and 3 items give 2.
    const auto helpers = std::min<std::size_t>(static_cast<std::size_t>(threads), costs.size()) - 1;
    std::vector<std::thread> workers;
    workers.reserve(helpers);
    try {
        for (std::size_t i = 0; i < helpers; ++i) workers.emplace_back([&] { work(schedule, body); });
    } catch (...) {
        // A thread that cannot be started leaves its share to the others.
    }
    work(schedule, body);
    for (std::thread& worker : workers) worker.join();
    // All workers are joined by now, so the failure is read without the lock.
    schedule.rethrow_failure();
}

void for_each_index(std::size_t count, int threads, const Body& body) {
    // With every cost 0 and a budget of 0, every item fits, and the only limit is the thread
    // count.
    for_each_index_within(std::vector<std::size_t>(count, 0), 0, threads, body);
}

void release_unused_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace tolvane::platform::parallel
