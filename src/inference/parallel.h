#pragma once
// Spreads a loop over the calling thread's OpenMP team (the team that also runs its products).
// Only the runtime's own sources include this; they are built with OpenMP.

#include <cstdint>
#include <exception>

#include <omp.h>

namespace tolvane::inference {

// Runs body(i) for i in [0, count), in parallel when `worth_it` holds and the team has more than
// one thread. Deciding before entering OpenMP matters: even a region that its `if` clause turns
// serial costs about a microsecond, which small decoding steps pay dozens of times.
// An exception thrown by body is rethrown here once the team has finished (one escaping a
// parallel region would end the program).
template <typename Body>
void parallel_for(int64_t count, bool worth_it, Body&& body) {
    if (!worth_it || count < 2 || omp_get_max_threads() == 1 || omp_in_parallel()) {
        for (int64_t i = 0; i < count; ++i) body(i);
        return;
    }
    std::exception_ptr failure;
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < count; ++i) {
        try {
            body(i);
        } catch (...) {
#pragma omp critical(tolvane_parallel_for_failure)
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tolvane::inference
