#include <fcntl.h>
#include <poll.h>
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

}  // namespace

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
    pollfd fds[2] = {{state_->stdin_open ? STDIN_FILENO : -1, POLLIN, 0},
                     {state_->wake_read, POLLIN, 0}};
    if (poll(fds, 2, milliseconds) <= 0) return input_event::timed_out;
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
