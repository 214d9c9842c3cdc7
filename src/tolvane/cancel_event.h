#pragma once
// The one shared stop flag of a batch: the window sets and clears it on the GUI thread, the batch
// runner and the handlers read it on the worker thread. An atomic flag is all it needs.

#include <atomic>

namespace tolvane {

class CancelEvent {
public:
    void set() noexcept { flag_.store(true, std::memory_order_release); }
    void clear() noexcept { flag_.store(false, std::memory_order_release); }
    [[nodiscard]] bool is_set() const noexcept { return flag_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> flag_{false};
};

}  // namespace tolvane
