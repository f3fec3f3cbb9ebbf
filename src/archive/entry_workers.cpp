/*
 * Decides how many threads work on an archive's entries and runs indexed jobs on them, the calling
 * thread among them. Every worker takes the next index from one shared atomic counter until the
 * indices run out, a failure is seen or the cancel flag is set. The first problem a job returns
 * and the first exception a job throws are each recorded once under one mutex. The exception is
 * thrown again only after every thread has joined, so no thread still uses the shared locals.
 */
#include "archive/entry_workers.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/environment.h"

namespace archive {

unsigned entry_workers() {
    const std::vector<host::ustring> values = host::environment_values(u"DROVAK_WORKERS");
    if (!values.empty()) {
        const std::string text = host::to_utf8(values.front());
        unsigned count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        // The whole text must be a number: "4x" stops parsing at "x", "0" is below 1, and a value
        // too big for unsigned fails with an error, so each falls back to the hardware count.
        if (error == std::errc() && end == text.data() + text.size() && count >= 1) return count;
    }
    // hardware_concurrency may report 0 when it cannot tell, hence at least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<job_failure> run_entry_jobs(std::size_t count, unsigned workers,
                                          const std::function<host::ustring(std::size_t)>& job,
                                          const std::atomic<bool>* cancel) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex first_mutex;
    std::optional<job_failure> first;
    std::exception_ptr thrown;  // what a job threw first, thrown again by the calling thread
    const auto work = [&] {
        // Checked before each job only: jobs already running when a failure or cancel comes are
        // let finish.
        while (!failed && !(cancel && *cancel)) {
            // Each index is handed out once, whichever thread takes it.
            const std::size_t index = next++;
            if (index >= count) return;
            host::ustring problem;
            try {
                problem = job(index);
            } catch (...) {
                const std::lock_guard hold(first_mutex);
                if (!thrown) thrown = std::current_exception();
                failed = true;
                return;
            }
            if (problem.empty()) continue;
            const std::lock_guard hold(first_mutex);
            if (!first) first = job_failure{index, std::move(problem)};
            failed = true;
        }
    };
    // The calling thread is one of the workers; one job needs no other thread.
    const std::size_t helpers = std::min<std::size_t>(std::max(workers, 1u), count) - (count > 0);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        // Where the system gives no more threads, fewer do the work.
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();
    // A thrown exception takes precedence over a returned problem.
    if (thrown) std::rethrow_exception(thrown);
    return first;
}

}  // namespace archive
