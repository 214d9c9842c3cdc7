#pragma once
// Spreading independent pieces of work over a few threads of our own. Threads that run out of
// work block until the others finish: nothing spins, so on a machine whose cores are busy with
// other work a job with more threads never waits longer than with one. Each call starts its
// threads and joins them before it returns; the calling thread works too.
//
// Threads: the bodies run concurrently and must not share state they write without guarding it.

#include <cstddef>
#include <functional>
#include <vector>

namespace tolvane::platform::parallel {

using Body = std::function<void(std::size_t index)>;

// Runs body(i) for every i in 0..count-1 on up to `threads` threads (1 or less: the caller's
// alone, in order); each thread takes the lowest index not yet taken. When a body throws, no
// further index is started, and the first exception is rethrown once the running ones are done.
void for_each_index(std::size_t count, int threads, const Body& body);

// The same for items that each hold `costs[i]` of a resource (memory) while they run: an item
// starts only while the items running hold no more than `budget` together with it, or when
// nothing else runs. A free thread takes the lowest index that fits.
void for_each_index_within(const std::vector<std::size_t>& costs, std::size_t budget, int threads,
                           const Body& body);

// Hands the memory that finished work freed back to the system. The C library keeps what each
// thread frees in a pool of that thread's for the next allocation, and the pools of threads that
// have ended are not emptied on their own: after a stage of parallel work they would hold its
// peak while the next stage allocates afresh.
void release_unused_memory();

}  // namespace tolvane::platform::parallel
