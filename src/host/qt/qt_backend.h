#pragma once
// The Qt 6 Widgets backend of the host. Installed once at start-up by the program when a
// display is available; nothing else in the program includes Qt.

#include <QtWidgets/QApplication>
#include <memory>

#include "host/backend.h"

namespace host::qt {

class qt_backend : public backend {
  public:
    // Uses the running QApplication, or makes one from the program's arguments (kept by Qt
    // for the application's lifetime, so they must outlive the backend).
    qt_backend(int& argc, char** argv);
    ~qt_backend() override;

    void show_message_box(ustring_view title, ustring_view text, icon kind) override;
    std::unique_ptr<window_view> create_window(const window_descriptor& descriptor,
                                               window_events& events) override;
    int run_event_loop() override;
    void quit(int exit_code) override;
    // Shows the wait cursor until the event being handled returns (see event_scope).
    void set_busy_pointer() override;
    // Runs in whichever event loop runs on the GUI thread.
    void post(std::function<void()> task) override;
    void run_nested_loop(const std::function<bool()>& finished,
                         std::atomic<bool>& close_requested) override;
    // Asked by a window the user is closing: true (after recording the request) when a nested
    // loop runs, and the window must then stay open.
    bool hold_close();

    // Every event a window raises runs inside one scope; the outermost scope's end restores
    // the pointer that set_busy_pointer replaced.
    class event_scope {
      public:
        explicit event_scope(qt_backend& owner);
        ~event_scope();
        event_scope(const event_scope&) = delete;
        event_scope& operator=(const event_scope&) = delete;

      private:
        qt_backend& owner_;
    };

  private:
    struct nested_loop {
        class QEventLoop* loop;
        const std::function<bool()>* finished;
        std::atomic<bool>* close_requested;
    };

    std::unique_ptr<QApplication> owned_application_;
    // Posted tasks are queued to it; with it gone, tasks still queued are dropped.
    std::unique_ptr<QObject> post_target_;
    nested_loop* nested_ = nullptr;
    int event_depth_ = 0;
    bool busy_ = false;
    bool quitting_ = false;
    int exit_code_ = 1;
};

// Whether Qt can open the display the environment names (tried in a child process, since Qt
// ends the process when it cannot). Call before any Qt object exists.
bool display_reachable();

// Makes "Tahoma" available: the installed face, else Wine's metric-compatible Tahoma from
// Debian's fonts-wine, else a substitute of similar width.
void ensure_tahoma();

}  // namespace host::qt
