#pragma once
// The threads that compare and stage an archive's entries: one per hardware thread, each taking
// the next entry as it becomes free, all of them stopping at the first failure.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

#include "host/text.h"

namespace archive {

// How many threads work on entries: DROVAK_WORKERS when it is a count of at least 1 (tests and
// benchmarks set it), else one per hardware thread.
unsigned entry_workers();

// Runs `job` for every index below `count` on `workers` threads and returns once all of them
// are done. A job returns "" when it succeeded, else what went wrong; after the first failure,
// or once `cancel` is set, no job starts any more. The failure that came first, with its index;
// nullopt when every job that ran succeeded. What a job throws is thrown again here, once
// every thread is done.
struct job_failure {
    std::size_t index = 0;
    host::ustring problem;
};
std::optional<job_failure> run_entry_jobs(std::size_t count, unsigned workers,
                                          const std::function<host::ustring(std::size_t)>& job,
                                          const std::atomic<bool>* cancel = nullptr);

}  // namespace archive
