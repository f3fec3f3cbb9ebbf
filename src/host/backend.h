#pragma once
// The GUI backend interface. One backend is installed at start-up; until then (and in tests
// that install nothing) the terminal backend serves.

#include <atomic>
#include <functional>
#include <memory>

#include "host/message_box.h"
#include "host/window.h"

namespace host {

class backend {
  public:
    virtual ~backend() = default;
    virtual void show_message_box(ustring_view title, ustring_view text, icon kind) = 0;
    // Builds the window; `events` must outlive it. on_open is raised by the caller via open().
    virtual std::unique_ptr<window_view> create_window(const window_descriptor& descriptor,
                                                       window_events& events) = 0;
    // Runs events until end_program (returns its exit code) or until the last window is closed
    // or nothing can happen any more (returns 1: the program did not finish its work). When
    // end_program was called before, returns its code at once.
    virtual int run_event_loop() = 0;
    virtual void quit(int exit_code) = 0;
    virtual void set_busy_pointer() = 0;
    // Queues `task` to run on the GUI thread from the event loop (the main loop or a nested
    // one), after the tasks posted before it. Any thread may post.
    virtual void post(std::function<void()> task) = 0;
    // Handles events on the GUI thread (paints, input, timers, posted tasks) until `finished`
    // is true after a posted task. A window the user closes meanwhile stays open: the close
    // sets `close_requested` instead. For run_while_answering (background_work.h).
    virtual void run_nested_loop(const std::function<bool()>& finished,
                                 std::atomic<bool>& close_requested) = 0;
};

void install_backend(std::unique_ptr<backend> installed);
backend& current_backend();

}  // namespace host
