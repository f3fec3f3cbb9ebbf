#pragma once
// The backend for terminals, pipes and tests: no display needed. A window is rendered as lines
// of text on stdout once the event loop first runs (controls on one row share a line, buttons
// in brackets, progress bars not at all); later changes to a text (a countdown, a status line)
// rewrite one line with a carriage return on a terminal, as long as the same control keeps
// changing, and come as plain lines otherwise. Enter on stdin clicks the window's default
// button; the end of input only means that no more Enter can come. While the event loop runs,
// SIGINT and SIGTERM (a console's Ctrl-C and close events on Windows) close the windows as a
// user would: the loop ends, and work running in a nested loop (background_work.h) is asked
// to stop. Message boxes are printed as "[TITLE] TEXT" on stderr and wait for Enter only when
// stdin is a terminal (a close also ends the wait). Every message box is also recorded, so
// tests can read what the user would have seen.

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "host/backend.h"

namespace host::terminal {

struct recorded_box {
    ustring title;
    ustring text;
    icon kind;
};

class terminal_window;
class input_wait;

class terminal_backend : public backend {
  public:
    terminal_backend();
    ~terminal_backend() override;
    terminal_backend(const terminal_backend&) = delete;
    terminal_backend& operator=(const terminal_backend&) = delete;
    void show_message_box(ustring_view title, ustring_view text, icon kind) override;
    std::unique_ptr<window_view> create_window(const window_descriptor& descriptor,
                                               window_events& events) override;
    int run_event_loop() override;
    void quit(int exit_code) override;
    void set_busy_pointer() override {}
    void post(std::function<void()> task) override;
    void run_nested_loop(const std::function<bool()>& finished,
                         std::atomic<bool>& close_requested) override;

    // Message boxes shown so far (by any terminal backend in this process), oldest first.
    static std::vector<recorded_box>& recorded_boxes();

  private:
    friend class terminal_window;
    // Output of the windows: whole lines, and the one line that `owner` rewrites in place.
    void write_line(ustring_view text);
    void write_rewritable(const void* owner, ustring_view text);
    void end_rewritable();

    // Waits up to `wait_ms` (-1: no limit) for a line of input, a posted task, a tick or a
    // request to close, and handles what came; runs `closed` for the request to close.
    void handle_next_event(int wait_ms, const std::function<void()>& closed);
    // Milliseconds until the next tick of any window, -1 when no timer runs.
    int next_tick_wait() const;
    void render_windows();
    void run_posted_tasks();

    std::vector<terminal_window*> windows_;
    bool quitting_ = false;
    int exit_code_ = 1;
    bool stdout_is_terminal_ = false;
    bool stdin_open_ = true;
    const void* rewritable_owner_ = nullptr;  // set while a rewritten line is open

    // Posted tasks; posting one wakes the loop's wait for input.
    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    std::unique_ptr<input_wait> input_;
};

}  // namespace host::terminal
