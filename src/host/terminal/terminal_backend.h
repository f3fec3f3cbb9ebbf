#pragma once
// The backend for terminals, pipes and tests: no display needed. A window is rendered as lines
// of text on stdout once the event loop first runs (controls on one row share a line, buttons
// in brackets); later changes to a button's text (a countdown) rewrite one line with a carriage
// return on a terminal and come as plain lines otherwise. Enter on stdin clicks the window's
// default button. Message boxes are printed as "[TITLE] TEXT" on stderr and wait for Enter
// only when stdin is a terminal. Every message box is also recorded, so tests can read what
// the user would have seen.

#include <vector>

#include "host/backend.h"

namespace host::terminal {

struct recorded_box {
    ustring title;
    ustring text;
    icon kind;
};

class terminal_window;

class terminal_backend : public backend {
  public:
    terminal_backend();
    void show_message_box(ustring_view title, ustring_view text, icon kind) override;
    std::unique_ptr<window_view> create_window(const window_descriptor& descriptor,
                                               window_events& events) override;
    int run_event_loop() override;
    void quit(int exit_code) override;
    void set_busy_pointer() override {}

    // Message boxes shown so far (by any terminal backend in this process), oldest first.
    static std::vector<recorded_box>& recorded_boxes();

  private:
    friend class terminal_window;
    // Output of the windows: whole lines, and the one line that is rewritten in place.
    void write_line(ustring_view text);
    void write_rewritable(ustring_view text);
    void end_rewritable();

    std::vector<terminal_window*> windows_;
    bool quitting_ = false;
    int exit_code_ = 1;
    bool stdout_is_terminal_ = false;
    bool rewritable_open_ = false;
};

}  // namespace host::terminal
