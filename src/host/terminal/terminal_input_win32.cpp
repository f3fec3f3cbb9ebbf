// Windows offers no one way to wait for input on a pipe, a file and a console alike, so a
// reader thread takes stdin line by line and the waits are on what it has counted. The thread
// is detached: it may sit in a read when the program ends, and the system ends it then.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/terminal/terminal_input.h"

namespace host::terminal {
namespace {

struct stdin_lines {
    std::mutex mutex;
    std::condition_variable arrived;
    int waiting = 0;  // lines read and not yet taken
    bool ended = false;
    bool end_reported = false;
};

stdin_lines& lines() {
    static stdin_lines* shared = [] {
        auto* state = new stdin_lines;  // outlives static destruction: the thread may still run
        std::thread([state] {
            const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
            char c = 0;
            DWORD count = 0;
            while (input && input != INVALID_HANDLE_VALUE &&
                   ::ReadFile(input, &c, 1, &count, nullptr) && count == 1) {
                if (c != '\n') continue;
                std::lock_guard lock(state->mutex);
                ++state->waiting;
                state->arrived.notify_all();
            }
            std::lock_guard lock(state->mutex);
            state->ended = true;
            state->arrived.notify_all();
        }).detach();
        return state;
    }();
    return *shared;
}

bool is_console(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode);
}

}  // namespace

bool stdin_is_terminal() {
    return is_console(STD_INPUT_HANDLE);
}
bool stdout_is_terminal() {
    return is_console(STD_OUTPUT_HANDLE);
}

line_wait wait_for_line(int milliseconds) {
    auto& state = lines();
    std::unique_lock lock(state.mutex);
    const auto ready = [&] { return state.waiting > 0 || state.ended; };
    if (milliseconds < 0) {
        state.arrived.wait(lock, ready);
    } else if (!state.arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return line_wait::timed_out;
    }
    if (state.waiting > 0) {
        --state.waiting;
        return line_wait::line;
    }
    if (!state.end_reported) {
        state.end_reported = true;
        return line_wait::ended;
    }
    lock.unlock();
    if (milliseconds >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return line_wait::timed_out;
}

}  // namespace host::terminal
