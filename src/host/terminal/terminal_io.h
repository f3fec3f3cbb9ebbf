#pragma once
// No code but the terminal backend should include this. The system's side of that backend:
// what the standard streams are, writing to them, and one wait for whichever comes first of a
// line on stdin and a wake-up from another thread.

#include <memory>
#include <string_view>

namespace host::terminal {

bool stdin_is_terminal();
bool stdout_is_terminal();

enum class stream { out, error };
// Writes UTF-8 `text` at once (nothing stays buffered); a Windows console gets it as UTF-16.
void write_text(stream which, std::string_view text);

// Blocks until a line arrives on stdin (and takes it), stdin ends or a close is requested
// (close_requests below; the request is taken).
void wait_for_enter();

// While one lives, the requests to close that a terminal sends no longer end the program at
// once: SIGINT and SIGTERM, on Windows a console's Ctrl-C, Ctrl-Break and close events. Each
// is kept until input_wait::next reports it as input_event::close_requested or wait_for_enter
// takes it; those that nobody took are dropped when the last one ends. They nest: only the
// outermost installs and removes the handlers.
class close_requests {
  public:
    close_requests();
    ~close_requests();
    close_requests(const close_requests&) = delete;
    close_requests& operator=(const close_requests&) = delete;
};

enum class input_event { line, ended, woken, timed_out, close_requested };

class input_wait {
  public:
    input_wait();
    ~input_wait();
    input_wait(const input_wait&) = delete;
    input_wait& operator=(const input_wait&) = delete;

    // Waits up to `milliseconds` (-1: without limit) for a request to close (taken first), a
    // line on stdin (taken), the end of stdin (`ended` once; stdin is not watched after it) or
    // a wake(). May also return early with `timed_out` where the system offers no way to be
    // woken.
    input_event next(int milliseconds);
    // From any thread: the running or the next call of next() returns.
    void wake();

  private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace host::terminal
