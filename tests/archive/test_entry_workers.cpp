// The threads that work on entries: every job runs once, the first failure stops the rest, and
// what a job throws reaches the caller.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "archive/entry_workers.h"

namespace {

// Checks archive::run_entry_jobs, which runs a job for each index 0..count-1 on the given number
// of workers. A job returns an empty ustring on success or a problem text on failure. The result
// is empty when every job succeeded. Otherwise it holds the index and problem of the failure that
// stopped the run. An optional atomic flag cancels the run without counting as a failure. A job's
// exception is rethrown to the caller.
TEST(EntryWorkers, RunEveryJobOnceOnAnyNumberOfThreads) {
    for (const unsigned workers : {1u, 2u, 7u}) {
        // Each count is atomic because jobs run on several threads at once; each must end at
        // exactly 1.
        std::vector<std::atomic<int>> runs(500);
        const auto failure = archive::run_entry_jobs(runs.size(), workers, [&](std::size_t i) {
            ++runs[i];
            return host::ustring();
        });
        EXPECT_FALSE(failure);
        for (const auto& count : runs) EXPECT_EQ(count, 1);
    }
    // With zero jobs the failing job never runs, so there is no failure.
    EXPECT_FALSE(archive::run_entry_jobs(0, 2, [](std::size_t) { return host::ustring(u"x"); }));
}

TEST(EntryWorkers, StopAtTheFirstFailureOrCancel) {
    std::atomic<std::size_t> started{0};
    // One worker runs jobs in order, so jobs 0 to 10 start and job 11 never does: started is 11.
    const auto failure = archive::run_entry_jobs(100, 1, [&](std::size_t i) {
        ++started;
        return i == 10 ? host::ustring(u"entry 10 failed") : host::ustring();
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->index, 10u);
    EXPECT_EQ(failure->problem, u"entry 10 failed");
    EXPECT_EQ(started, 11u);

    std::atomic<bool> cancel{false};
    started = 0;
    EXPECT_FALSE(archive::run_entry_jobs(
        100, 1,
        [&](std::size_t) {
            // Cancel is raised during the fifth job; the run stops with no failure and no sixth
            // job.
            if (++started == 5) cancel = true;
            return host::ustring();
        },
        &cancel));
    EXPECT_EQ(started, 5u);
}

TEST(EntryWorkers, ThrowWhatAJobThrewOnceAllAreDone) {
    std::atomic<int> running{0};
    EXPECT_THROW(archive::run_entry_jobs(50, 2,
                                         [&](std::size_t i) -> host::ustring {
                                             // running is raised on entry and lowered on return,
                                             // so only job 3, which throws in between, stays
                                             // counted.
                                             ++running;
                                             if (i == 3) throw std::runtime_error("no memory");
                                             --running;
                                             return {};
                                         }),
                 std::runtime_error);
    // Only the job that threw never came back: no other was left running.
    EXPECT_EQ(running, 1);
}

}  // namespace
