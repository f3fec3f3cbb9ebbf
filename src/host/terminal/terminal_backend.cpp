/*
 * Implements the terminal backend. Each terminal_window keeps its controls' texts and visibility
 * in a map and stays in the owner's windows_ list for its lifetime. It writes through the owner's
 * write_line and write_rewritable. run_event_loop repeats one pass: render windows not yet
 * rendered, stop when all are closed or nothing but a close could come, then wait for the nearest
 * tick, a line, a posted task or a close. Posted tasks are queued under a mutex and run on the
 * loop's thread after each wait.
 */
#include "host/terminal/terminal_backend.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "host/terminal/terminal_io.h"
#include "host/window_message.h"

namespace host::terminal {
namespace {

using clock = std::chrono::steady_clock;

// descriptor points into the window_descriptor's controls, so that descriptor must outlive the
// window; text and visible start as the descriptor's.
struct control_state {
    const control_descriptor* descriptor;
    ustring text;
    bool visible;
};

// How a control reads on its line: buttons in brackets, empty texts not at all.
ustring shown_text(const control_state& state) {
    if (state.descriptor->kind == control_kind::push_button) return u"[" + state.text + u"]";
    return state.text;
}

// Grids and progress bars never produce output: render, set_visible and show_change all skip them.
bool rendered_kind(control_kind kind) {
    return kind != control_kind::grid && kind != control_kind::progress_bar;
}

}  // namespace

class terminal_window : public window_view {
  public:
    terminal_window(terminal_backend& owner, const window_descriptor& descriptor,
                    window_events& events)
        : owner_(owner), descriptor_(descriptor), events_(events) {
        for (const auto& control : descriptor.controls) {
            // emplace keeps the first control when two share a name.
            controls_.emplace(control.name, control_state{&control, control.text, control.visible});
            // Each grid gets a table bound to its columns; table() for any other name creates an
            // unbound one.
            if (control.kind == control_kind::grid) tables_[control.name].bind(control.columns);
        }
        handle_ = register_message_target(
            [this](std::uint32_t message, std::uintptr_t word, std::intptr_t long_param) {
                events_.on_message(message, word, long_param);
            });
        owner_.windows_.push_back(this);
    }
    ~terminal_window() override {
        unregister_message_target(handle_);
        auto& list = owner_.windows_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    void set_text(ustring_view control, ustring_view text) override {
        auto* state = find(control);
        // An unchanged text writes nothing, so repeating a status does not add lines on a pipe.
        if (!state || state->text == text) return;
        state->text = ustring(text);
        // Before the first render nothing is written, since render shows the current text then;
        // hidden controls change silently.
        if (rendered_ && state->visible) show_change(*state);
    }
    ustring text(ustring_view control) const override {
        const auto it = controls_.find(ustring(control));
        return it == controls_.end() ? ustring() : it->second.text;
    }
    void set_visible(ustring_view control, bool visible) override {
        auto* state = find(control);
        if (!state || state->visible == visible) return;
        state->visible = visible;
        // Becoming visible after rendering adds a whole new line; hiding prints nothing, as
        // written lines cannot be taken back.
        if (rendered_ && visible && rendered_kind(state->descriptor->kind))
            owner_.write_line(shown_text(*state));
    }
    bool visible(ustring_view control) const override {
        const auto it = controls_.find(ustring(control));
        return it != controls_.end() && it->second.visible;
    }
    // The status line that goes with a bar says as much in text: nothing is drawn.
    void set_progress(ustring_view control, std::optional<int> percent) override {
        (void)control;
        (void)percent;
    }
    void set_timer(int seconds) override {
        // Negative seconds become 0, which stops the timer; the first tick comes a full period
        // after this call.
        timer_seconds_ = std::max(seconds, 0);
        next_tick_ = clock::now() + std::chrono::seconds(timer_seconds_);
    }
    void repaint_now() override {}
    host::table& table(ustring_view control) override { return tables_[ustring(control)]; }
    std::uint32_t handle() const override { return handle_; }
    void close() override { closed_ = true; }

    bool closed() const { return closed_; }
    // Milliseconds until the next tick, or -1 without a timer.
    int timer_wait_ms() const {
        if (timer_seconds_ == 0) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(next_tick_ - clock::now());
        // An overdue tick gives 0, so the loop's wait returns at once.
        return static_cast<int>(std::max<long long>(left.count(), 0));
    }
    void tick_if_due() {
        const auto now = clock::now();
        if (timer_seconds_ == 0 || now < next_tick_) return;
        // Ticks missed while an event blocked the loop come as one (as a window timer's do),
        // so a countdown never races through several seconds at once.
        next_tick_ += std::chrono::seconds(timer_seconds_);
        // Example: period 1 s, tick due at 10 s, loop blocked until 13.5 s: next_tick_ becomes 11
        // s, still past, so 14.5 s, and one on_timer runs.
        if (next_tick_ <= now) next_tick_ = now + std::chrono::seconds(timer_seconds_);
        events_.on_timer();
    }
    void press_enter() {
        for (const auto& control : descriptor_.controls) {
            // The first visible default button in descriptor order is clicked; with none, Enter
            // does nothing.
            if (control.default_button && visible(control.name)) {
                events_.on_clicked(control.name);
                return;
            }
        }
    }

    // The window's visible texts, top to bottom: controls whose vertical middle lies within
    // a row share its line, left to right; a group box's caption stands on its own line.
    void render() {
        // Each window renders once; later changes go through show_change or set_visible.
        if (rendered_) return;
        rendered_ = true;
        std::vector<const control_state*> shown;
        for (const auto& [name, state] : controls_)
            if (state.visible && !state.text.empty() && rendered_kind(state.descriptor->kind))
                shown.push_back(&state);
        std::sort(shown.begin(), shown.end(), [](const auto* a, const auto* b) {
            return std::pair(a->descriptor->y, a->descriptor->x) <
                   std::pair(b->descriptor->y, b->descriptor->x);
        });
        std::vector<std::vector<const control_state*>> rows;
        int row_bottom = 0;
        for (const auto* state : shown) {
            const auto& d = *state->descriptor;
            if (rows.empty() || d.kind == control_kind::group_box ||
                d.y + d.height / 2 >= row_bottom) {
                rows.emplace_back();
                // Nothing joins a group box's line.
                row_bottom = d.kind == control_kind::group_box ? 0 : d.y + d.height;
            }
            rows.back().push_back(state);
        }
        for (auto& row : rows) {
            // Controls on one line may differ in y, so the line is re-sorted by x alone.
            std::sort(row.begin(), row.end(), [](const auto* a, const auto* b) {
                return a->descriptor->x < b->descriptor->x;
            });
            ustring line;
            for (const auto* state : row) line += (line.empty() ? u"" : u"  ") + shown_text(*state);
            owner_.write_line(line);
        }
    }

  private:
    control_state* find(ustring_view control) {
        const auto it = controls_.find(ustring(control));
        return it == controls_.end() ? nullptr : &it->second;
    }
    void show_change(const control_state& state) {
        if (rendered_kind(state.descriptor->kind))
            owner_.write_rewritable(&state, shown_text(state));
    }

    terminal_backend& owner_;
    const window_descriptor& descriptor_;
    window_events& events_;
    std::map<ustring, control_state> controls_;
    std::map<ustring, host::table> tables_;
    std::uint32_t handle_ = 0;
    int timer_seconds_ = 0;
    clock::time_point next_tick_{};
    bool closed_ = false;
    bool rendered_ = false;
};

terminal_backend::terminal_backend()
    : stdout_is_terminal_(stdout_is_terminal()), input_(std::make_unique<input_wait>()) {}

terminal_backend::~terminal_backend() = default;

std::vector<recorded_box>& terminal_backend::recorded_boxes() {
    // One list shared by every backend in the process; nothing here clears it.
    static std::vector<recorded_box> boxes;
    return boxes;
}

void terminal_backend::write_line(ustring_view text) {
    end_rewritable();
    write_text(stream::out, to_utf8(text) + "\n");
}

void terminal_backend::write_rewritable(const void* owner, ustring_view text) {
    // Without a terminal a carriage return would rewrite nothing, so each change comes as a plain
    // line.
    if (!stdout_is_terminal_) {
        write_text(stream::out, to_utf8(text) + "\n");
        return;
    }
    // Another control's line stays as it was; this one starts below it.
    if (rewritable_owner_ != owner) end_rewritable();
    // Back to the line's start, the new text, then clear what a longer old text left behind.
    std::string line = "\r";
    line += to_utf8(text);
    line += "\x1b[K";
    write_text(stream::out, line);
    rewritable_owner_ = owner;
}

void terminal_backend::end_rewritable() {
    // The newline leaves the rewritten line on screen as last written and moves output below it.
    if (!rewritable_owner_) return;
    rewritable_owner_ = nullptr;
    write_text(stream::out, "\n");
}

void terminal_backend::show_message_box(ustring_view title, ustring_view text, icon kind) {
    // The box is recorded before printing, so tests see it even while the wait below blocks.
    recorded_boxes().push_back({ustring(title), ustring(text), kind});
    end_rewritable();
    std::string line = "[";
    line += to_utf8(title);
    line += "] ";
    line += to_utf8(text);
    line += "\n";
    write_text(stream::error, line);
    // wait_for_enter also returns on a request to close or the end of stdin.
    if (stdin_is_terminal()) wait_for_enter();
}

std::unique_ptr<window_view> terminal_backend::create_window(const window_descriptor& descriptor,
                                                             window_events& events) {
    return std::make_unique<terminal_window>(*this, descriptor, events);
}

void terminal_backend::render_windows() {
    for (auto* window : windows_) window->render();
}

int terminal_backend::next_tick_wait() const {
    int wait = -1;
    for (const auto* window : windows_) {
        const int ms = window->timer_wait_ms();
        // The smallest non-negative wait wins; -1 only when no window has a timer.
        if (ms >= 0 && (wait < 0 || ms < wait)) wait = ms;
    }
    return wait;
}

void terminal_backend::handle_next_event(int wait_ms, const std::function<void()>& closed) {
    const input_event event = input_->next(wait_ms);
    // Posted tasks run after every wait, whatever ended it, before the event is handled.
    run_posted_tasks();
    if (event == input_event::line) {
        // Enter goes only to the first window in the list.
        if (!windows_.empty()) windows_.front()->press_enter();
        return;
    }
    if (event == input_event::close_requested) {
        closed();
        return;
    }
    // No Enter can come any more; the windows go on as they were.
    if (event == input_event::ended) {
        stdin_open_ = false;
        return;
    }
    // A copy is walked because a tick's handler may change windows_.
    const auto snapshot = windows_;
    for (auto* window : snapshot) {
        // Once a tick has called quit(), the remaining windows do not tick.
        if (quitting_) break;
        window->tick_if_due();
    }
}

int terminal_backend::run_event_loop() {
    // A terminal's Ctrl-C or a SIGTERM closes the windows, from here to the end of the loop:
    // whatever runs inside it (an update) sees the close where a closed window is looked at.
    const close_requests closing;
    const auto close_all = [this] {
        for (auto* window : windows_) window->close();
    };
    while (!quitting_) {
        render_windows();
        const auto open = std::count_if(windows_.begin(), windows_.end(),
                                        [](const terminal_window* w) { return !w->closed(); });
        // Closed windows stay in windows_ until destroyed, so they are counted out here.
        if (open == 0) break;
        const int wait = next_tick_wait();
        // With stdin ended and no timer running, the loop ends rather than wait.
        if (!stdin_open_ && wait < 0) break;  // nothing but a close could still come
        handle_next_event(wait, close_all);
    }
    end_rewritable();
    // Ending without quit(), because all windows closed or input ran out, returns 1.
    return quitting_ ? exit_code_ : 1;
}

void terminal_backend::run_nested_loop(const std::function<bool()>& finished,
                                       std::atomic<bool>& close_requested) {
    const close_requests closing;
    render_windows();
    while (!finished())
        handle_next_event(next_tick_wait(), [&close_requested] { close_requested = true; });
}

void terminal_backend::post(std::function<void()> task) {
    {
        std::lock_guard lock(tasks_mutex_);
        tasks_.push_back(std::move(task));
    }
    // The wake comes after the lock is released; the loop's wait returns and handle_next_event
    // then runs the task.
    input_->wake();
}

void terminal_backend::run_posted_tasks() {
    std::deque<std::function<void()>> due;
    {
        std::lock_guard lock(tasks_mutex_);
        // Taking the whole queue under the lock lets tasks run without it, so a task may post
        // another, which runs after the next wait.
        due.swap(tasks_);
    }
    for (auto& task : due) task();
}

void terminal_backend::quit(int exit_code) {
    // Only flags are set: the loop sees them on its next pass, and handle_next_event stops ticking
    // windows.
    quitting_ = true;
    exit_code_ = exit_code;
}

}  // namespace host::terminal
