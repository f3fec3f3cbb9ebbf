#include "host/win32/win32_backend.h"

// <windows.h> comes first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>

#include "host/wide_text_win32.h"
#include "host/win32/win32_window.h"

namespace host::win32 {
namespace {

constexpr const wchar_t* task_class_name = L"drovak.tasks";
// Tells the task window that a posted task waits.
constexpr UINT task_waiting = WM_APP + 1;

UINT icon_style(icon kind) {
    switch (kind) {
        case icon::stop_sign:
            return MB_ICONERROR;
        case icon::exclamation:
            return MB_ICONWARNING;
        case icon::information:
            break;
    }
    return MB_ICONINFORMATION;
}

}  // namespace

std::unique_ptr<win32_backend> win32_backend::start() {
    INITCOMMONCONTROLSEX controls{sizeof(controls),
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    static const ATOM task_class = [] {
        WNDCLASSEXW definition{};
        definition.cbSize = sizeof(definition);
        definition.lpfnWndProc = &win32_backend::task_procedure;
        definition.hInstance = ::GetModuleHandleW(nullptr);
        definition.lpszClassName = task_class_name;
        return ::RegisterClassExW(&definition);
    }();
    if (!task_class) return nullptr;
    // The window that takes the posted tasks' wake-ups is never shown. It is a top-level window
    // like the program's own (a message-only window can be made even where no other can, as
    // under Wine without a display), so that making it tells whether windows can be made.
    const HWND tasks = ::CreateWindowExW(WS_EX_TOOLWINDOW, task_class_name, L"", WS_POPUP, 0, 0, 0,
                                         0, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!tasks) return nullptr;
    std::unique_ptr<win32_backend> started(new win32_backend(tasks));
    ::SetWindowLongPtrW(tasks, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(started.get()));
    return started;
}

win32_backend::win32_backend(HWND task_window) : task_window_(task_window) {}

win32_backend::~win32_backend() {
    // Tasks still queued are dropped with the window that would have run them.
    ::SetWindowLongPtrW(task_window_, GWLP_USERDATA, 0);
    ::DestroyWindow(task_window_);
}

void win32_backend::show_message_box(ustring_view title, ustring_view text, icon kind) {
    // Owned by the first open window, which the box keeps from taking input while it is up.
    HWND owner = nullptr;
    for (const auto* window : windows_) {
        if (window->open()) {
            owner = window->top_level();
            break;
        }
    }
    const ustring shown_title(title);
    const ustring shown_text(text);
    ::MessageBoxW(owner, wide(shown_text), wide(shown_title), MB_OK | icon_style(kind));
}

std::unique_ptr<window_view> win32_backend::create_window(const window_descriptor& descriptor,
                                                          window_events& events) {
    return std::make_unique<win32_window>(*this, descriptor, events);
}

void win32_backend::add_window(win32_window* window) {
    windows_.push_back(window);
}

void win32_backend::remove_window(win32_window* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

bool win32_backend::any_window_open() const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [](const win32_window* window) { return window->open(); });
}

bool win32_backend::dispatch_next() {
    MSG message{};
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
        // Someone asked the thread to quit: the loops below this one must see it too.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return false;
    }
    if (got < 0) return false;
    // The dialog keys of the windows: Enter clicks the default button, Tab moves on.
    for (const auto* window : windows_)
        if (window->open() && ::IsDialogMessageW(window->top_level(), &message)) return true;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    return true;
}

int win32_backend::run_event_loop() {
    while (!quitting_ && any_window_open() && dispatch_next()) {
    }
    return quitting_ ? exit_code_ : 1;
}

void win32_backend::quit(int exit_code) {
    quitting_ = true;
    exit_code_ = exit_code;
}

void win32_backend::set_busy_pointer() {
    busy_ = true;
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
}

win32_backend::event_scope::event_scope(win32_backend& owner) : owner_(owner) {
    ++owner_.event_depth_;
}

win32_backend::event_scope::~event_scope() {
    if (--owner_.event_depth_ == 0 && owner_.busy_) {
        owner_.busy_ = false;
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    }
}

void win32_backend::post(std::function<void()> task) {
    std::lock_guard lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
    queue_wake();
}

void win32_backend::queue_wake() {
    if (wake_queued_) return;
    // A full message queue refuses it; the next post tries again.
    wake_queued_ = ::PostMessageW(task_window_, task_waiting, 0, 0) != FALSE;
}

// One task per wake-up, and a new wake-up queued while more wait: a task that runs a loop of
// its own (a message box, a nested loop) still gets the tasks posted after it delivered.
void win32_backend::run_next_task() {
    std::function<void()> task;
    {
        std::lock_guard lock(tasks_mutex_);
        wake_queued_ = false;
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        if (!tasks_.empty()) queue_wake();
    }
    task();
}

LRESULT CALLBACK win32_backend::task_procedure(HWND window, UINT message, WPARAM word,
                                               LPARAM long_param) {
    auto* self = reinterpret_cast<win32_backend*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == task_waiting && self) {
        self->run_next_task();
        return 0;
    }
    return ::DefWindowProcW(window, message, word, long_param);
}

void win32_backend::run_nested_loop(const std::function<bool()>& finished,
                                    std::atomic<bool>& close_requested) {
    std::atomic<bool>* const outer = close_requested_;
    close_requested_ = &close_requested;
    while (!finished() && dispatch_next()) {
    }
    close_requested_ = outer;
}

bool win32_backend::hold_close() {
    if (!close_requested_) return false;
    *close_requested_ = true;
    return true;
}

}  // namespace host::win32
