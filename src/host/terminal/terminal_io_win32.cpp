// Windows offers no one way to wait for input on a pipe, a file and a console alike, so a
// reader thread takes stdin line by line and the waits are on what it has counted. The thread
// is detached: it may sit in a read when the program ends, and the system ends it then.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "host/terminal/terminal_io.h"
#include "host/text.h"
#include "host/wide_text_win32.h"

namespace host::terminal {
namespace {

struct stdin_lines {
    std::mutex mutex;
    std::condition_variable arrived;  // a line, the end of input, a close or a wake-up
    int waiting = 0;                  // lines read and not yet taken
    bool ended = false;
    bool close_requested = false;  // by the console, not yet taken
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

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode);
}

int close_depth = 0;  // close_requests alive (all on the thread that runs the loops)

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    {
        auto& shared = lines();
        std::lock_guard lock(shared.mutex);
        shared.close_requested = true;
        shared.arrived.notify_all();
    }
    // The system ends the process as soon as the handler of a close event returns: this one
    // waits for the program to end itself instead, as the request makes it do within a second
    // (the system's own limit is five).
    if (event == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
    return TRUE;
}

// Takes a request to close that waits; the lines' mutex is held.
bool take_close_request(stdin_lines& shared) {
    const bool was = shared.close_requested;
    shared.close_requested = false;
    return was;
}

}  // namespace

close_requests::close_requests() {
    if (close_depth++ == 0) ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

close_requests::~close_requests() {
    if (--close_depth > 0) return;
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    auto& shared = lines();
    std::lock_guard lock(shared.mutex);
    take_close_request(shared);
}

bool stdin_is_terminal() {
    return is_console(::GetStdHandle(STD_INPUT_HANDLE));
}
bool stdout_is_terminal() {
    return is_console(::GetStdHandle(STD_OUTPUT_HANDLE));
}

void write_text(stream which, std::string_view text) {
    const HANDLE handle =
        ::GetStdHandle(which == stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (!is_console(handle)) {
        std::FILE* file = which == stream::out ? stdout : stderr;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
        return;
    }
    // The console takes UTF-16 whatever its code page, and rewrites a line with the same
    // escape sequences as a terminal once asked to.
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode))
        ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    const ustring utf16 = from_utf8(text);
    DWORD written = 0;
    ::WriteConsoleW(handle, wide(utf16), static_cast<DWORD>(utf16.size()), &written, nullptr);
}

void wait_for_enter() {
    auto& shared = lines();
    std::unique_lock lock(shared.mutex);
    shared.arrived.wait(
        lock, [&] { return shared.waiting > 0 || shared.ended || shared.close_requested; });
    if (take_close_request(shared)) return;
    if (shared.waiting > 0) --shared.waiting;
}

struct input_wait::state {
    bool woken = false;          // guarded by the lines' mutex
    bool watching_stdin = true;  // until its end was reported
};

input_wait::input_wait() : state_(std::make_unique<state>()) {}
input_wait::~input_wait() = default;

input_event input_wait::next(int milliseconds) {
    auto& shared = lines();
    std::unique_lock lock(shared.mutex);
    auto& own = *state_;
    const auto ready = [&] {
        return own.woken || shared.close_requested ||
               (own.watching_stdin && (shared.waiting > 0 || shared.ended));
    };
    if (milliseconds < 0) {
        shared.arrived.wait(lock, ready);
    } else if (!shared.arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return input_event::timed_out;
    }
    if (take_close_request(shared)) return input_event::close_requested;
    if (own.watching_stdin && shared.waiting > 0) {
        --shared.waiting;
        return input_event::line;
    }
    if (own.watching_stdin && shared.ended) {
        own.watching_stdin = false;
        return input_event::ended;
    }
    own.woken = false;
    return input_event::woken;
}

void input_wait::wake() {
    auto& shared = lines();
    std::lock_guard lock(shared.mutex);
    state_->woken = true;
    shared.arrived.notify_all();
}

}  // namespace host::terminal
