#include "host/background_work.h"

#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "host/backend.h"

namespace host {

void run_while_answering(const std::function<void()>& work, std::atomic<bool>& close_requested) {
    backend& gui = current_backend();
    // Set by the last task the worker posts, so every message it posted before has been
    // delivered when the nested loop ends. Shared with that task: a loop that ends early
    // (the toolkit quitting) leaves it queued beyond this call.
    const auto finished = std::make_shared<bool>(false);
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            gui.post([finished] { *finished = true; });
        });
    } catch (const std::system_error&) {
        // No thread to be had: the work still runs, only without the window answering.
        work();
        return;
    }
    gui.run_nested_loop([&finished] { return *finished; }, close_requested);
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace host
