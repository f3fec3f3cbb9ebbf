#pragma once
// The native backend of the host on Windows: user32 windows with the common controls (version
// 6, asked for by the manifest that comes with this target). Installed once at start-up by the
// program; nothing else in the program includes it.

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "host/backend.h"

namespace host::win32 {

class win32_window;

class win32_backend : public backend {
  public:
    // The backend, or null when the system lets the program make no window (no desktop).
    static std::unique_ptr<win32_backend> start();
    ~win32_backend() override;
    win32_backend(const win32_backend&) = delete;
    win32_backend& operator=(const win32_backend&) = delete;

    void show_message_box(ustring_view title, ustring_view text, icon kind) override;
    std::unique_ptr<window_view> create_window(const window_descriptor& descriptor,
                                               window_events& events) override;
    int run_event_loop() override;
    void quit(int exit_code) override;
    // Shows the wait cursor over the windows until the event being handled returns.
    void set_busy_pointer() override;
    void post(std::function<void()> task) override;
    void run_nested_loop(const std::function<bool()>& finished,
                         std::atomic<bool>& close_requested) override;

    // Asked by a window the user is closing: true (after recording the request) when a nested
    // loop runs, and the window must then stay open.
    bool hold_close();
    bool busy() const { return busy_; }

    // Every event a window raises runs inside one scope; the outermost scope's end takes the
    // wait cursor away again.
    class event_scope {
      public:
        explicit event_scope(win32_backend& owner);
        ~event_scope();
        event_scope(const event_scope&) = delete;
        event_scope& operator=(const event_scope&) = delete;

      private:
        win32_backend& owner_;
    };

  private:
    friend class win32_window;
    explicit win32_backend(HWND task_window);
    static LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM word,
                                           LPARAM long_param);
    void add_window(win32_window* window);
    void remove_window(win32_window* window);
    bool any_window_open() const;
    // Waits for the next message and hands it on; false when the thread was told to quit.
    bool dispatch_next();
    // Queues one wake-up message for the task window, unless one is queued already. Called
    // with tasks_mutex_ held.
    void queue_wake();
    void run_next_task();

    HWND task_window_;
    std::vector<win32_window*> windows_;            // creation order
    std::atomic<bool>* close_requested_ = nullptr;  // set while a nested loop runs

    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    bool wake_queued_ = false;  // guarded by tasks_mutex_

    int event_depth_ = 0;
    bool busy_ = false;
    bool quitting_ = false;
    int exit_code_ = 1;
};

}  // namespace host::win32
