#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/terminal/terminal_io.h"

namespace host::terminal {
namespace {

// Reads one line straight from the descriptor (stdio's buffer would hide further lines from
// poll); false at the end of input before a line end.
bool read_line(int fd) {
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return false;
        if (c == '\n') return true;
    }
}

// Requests to close: the signal handler writes a byte into this pipe, the waits poll it. Made
// once, it stays open for the rest of the program.
int close_pipe[2] = {-1, -1};
int close_depth = 0;    // close_requests alive (all on the thread that runs the loops)
bool handling = false;  // our handler is installed
struct sigaction saved_interrupt {};
struct sigaction saved_terminate {};

extern "C" void on_close_signal(int) {
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(close_pipe[1], &byte, 1);
    errno = saved_errno;
}

// Takes every request that waits; true when there was one.
bool take_close_requests() {
    bool any = false;
    char drained[64];
    while (close_pipe[0] >= 0 && ::read(close_pipe[0], drained, sizeof drained) > 0) any = true;
    return any;
}

// A signal that the program was started to ignore (a background job's SIGINT) stays ignored.
void handle(int signal_number, struct sigaction& saved) {
    sigaction(signal_number, nullptr, &saved);
    if (saved.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = on_close_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

close_requests::close_requests() {
    if (close_depth++ > 0) return;
    // Without the pipe nothing could report a request: the signals keep their defaults.
    if (close_pipe[0] < 0 && pipe2(close_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    handle(SIGINT, saved_interrupt);
    handle(SIGTERM, saved_terminate);
    handling = true;
}

close_requests::~close_requests() {
    if (--close_depth > 0 || !handling) return;
    sigaction(SIGINT, &saved_interrupt, nullptr);
    sigaction(SIGTERM, &saved_terminate, nullptr);
    handling = false;
    take_close_requests();
}

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}
bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO) != 0;
}

void write_text(stream which, std::string_view text) {
    std::FILE* file = which == stream::out ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

void wait_for_enter() {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {close_pipe[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if (take_close_requests()) return;
    read_line(STDIN_FILENO);
}

// A pipe whose read end is polled beside stdin; wake() writes a byte into it.
struct input_wait::state {
    int wake_read = -1;
    int wake_write = -1;
    bool stdin_open = true;
};

input_wait::input_wait() : state_(std::make_unique<state>()) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        state_->wake_read = ends[0];
        state_->wake_write = ends[1];
    }
}

input_wait::~input_wait() {
    if (state_->wake_read >= 0) ::close(state_->wake_read);
    if (state_->wake_write >= 0) ::close(state_->wake_write);
}

input_event input_wait::next(int milliseconds) {
    // Without a wake-up pipe the caller gets to look at its queue often instead.
    if (state_->wake_read < 0 && (milliseconds < 0 || milliseconds > 20)) milliseconds = 20;
    pollfd fds[3] = {{state_->stdin_open ? STDIN_FILENO : -1, POLLIN, 0},
                     {state_->wake_read, POLLIN, 0},
                     {close_pipe[0], POLLIN, 0}};
    // A signal also ends the poll early (EINTR): its request is already in the pipe.
    const int ready = poll(fds, 3, milliseconds);
    if (take_close_requests()) return input_event::close_requested;
    if (ready <= 0) return input_event::timed_out;
    const bool woken = (fds[1].revents & POLLIN) != 0;
    if (woken) {
        char drained[64];
        while (::read(state_->wake_read, drained, sizeof drained) > 0) {
        }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        if (read_line(STDIN_FILENO)) return input_event::line;
        state_->stdin_open = false;
        return input_event::ended;
    }
    return woken ? input_event::woken : input_event::timed_out;
}

void input_wait::wake() {
    // A full pipe already holds a wake-up; nothing more is needed.
    if (state_->wake_write < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(state_->wake_write, &byte, 1);
}

}  // namespace host::terminal
