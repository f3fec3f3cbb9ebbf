// The terminal backend: how a window reads as text, the countdown line on a terminal and in a
// pipe, Enter as a click on the default button, message boxes, messages and the loop's end,
// work run on a worker thread while the window answers, and SIGINT and SIGTERM as a close.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "host/background_work.h"
#include "host/terminal/terminal_backend.h"
#include "host/window_message.h"
#include "support/test_support.h"

namespace {

using host::control_kind;
using host::terminal::terminal_backend;

// Points a standard descriptor somewhere else for the scope of a test.
class redirected {
  public:
    redirected(int standard, int replacement) : standard_(standard), saved_(dup(standard)) {
        std::fflush(nullptr);
        dup2(replacement, standard);
    }
    ~redirected() {
        std::fflush(nullptr);
        dup2(saved_, standard_);
        close(saved_);
    }
    redirected(const redirected&) = delete;
    redirected& operator=(const redirected&) = delete;

  private:
    int standard_;
    int saved_;
};

host::control_descriptor control(control_kind kind, const char16_t* name, int x, int y,
                                 const char16_t* text, bool visible = true) {
    host::control_descriptor d;
    d.kind = kind;
    d.name = name;
    d.x = x;
    d.y = y;
    d.width = 100;
    d.height = 60;
    d.text = text;
    d.visible = visible;
    return d;
}

const host::window_descriptor& sample() {
    static const host::window_descriptor window = [] {
        host::window_descriptor w;
        w.controls = {control(control_kind::static_text, u"value", 300, 105, u"2.4"),
                      control(control_kind::static_text, u"label", 10, 100, u"Versión"),
                      control(control_kind::group_box, u"frame", 0, 50, u"Detalles"),
                      control(control_kind::static_text, u"status", 10, 200, u"Espere", false),
                      control(control_kind::push_button, u"go", 300, 300, u"Actualizar"),
                      control(control_kind::hyperlink, u"link", 10, 310, u"https://x"),
                      control(control_kind::static_text, u"heading", 10, 0, u"Título"),
                      control(control_kind::static_text, u"empty", 400, 0, u"")};
        w.controls[4].default_button = true;
        return w;
    }();
    return window;
}

struct events_log : host::window_events {
    std::vector<host::ustring> clicks;
    int ticks = 0;
    std::vector<std::uint32_t> messages;
    std::function<void()> after_click;
    std::function<void()> after_tick;
    void on_timer() override {
        ++ticks;
        if (after_tick) after_tick();
    }
    void on_clicked(host::ustring_view control) override {
        clicks.emplace_back(control);
        if (after_click) after_click();
    }
    void on_message(std::uint32_t message, std::uintptr_t, std::intptr_t) override {
        messages.push_back(message);
        message_threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::thread::id> message_threads;
};

// Runs `body` with stdout going to a file and stdin reading `input`; returns what was printed.
std::string printed(const std::string& input, const std::function<void()>& body) {
    test_support::temp_dir folder;
    test_support::write_file(folder / "in", input);
    const int in = open((folder / "in").c_str(), O_RDONLY);
    const int out = open((folder / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    {
        redirected stdin_from(STDIN_FILENO, in);
        redirected stdout_to(STDOUT_FILENO, out);
        body();
    }
    close(in);
    close(out);
    return test_support::read_file(folder / "out");
}

TEST(terminal_window, renders_rows_and_changes_as_lines) {
    events_log events;
    terminal_backend backend;
    const std::string out = printed("\n", [&] {
        auto view = backend.create_window(sample(), events);
        view->set_text(u"value", u"2.5");  // before the loop: shown by the first rendering
        events.after_click = [&] {
            view->set_visible(u"status", true);
            view->set_text(u"go", u"Actualizar (3) Seg.");
            view->set_text(u"status", u"Listo");
            backend.quit(0);
        };
        EXPECT_EQ(backend.run_event_loop(), 0);
    });
    EXPECT_EQ(out,
              "Título\n"
              "Detalles\n"
              "Versión  2.5\n"
              "https://x  [Actualizar]\n"
              "Espere\n"
              "[Actualizar (3) Seg.]\n"
              "Listo\n");
    EXPECT_EQ(events.clicks, std::vector<host::ustring>{u"go"});
}

TEST(terminal_window, the_countdown_rewrites_one_line_on_a_terminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    events_log events;
    {
        redirected stdout_to(STDOUT_FILENO, slave);
        terminal_backend backend;  // sees a terminal on stdout
        auto view = backend.create_window(sample(), events);
        test_support::temp_dir folder;
        test_support::write_file(folder / "in", "");
        const int in = open((folder / "in").c_str(), O_RDONLY);
        redirected stdin_from(STDIN_FILENO, in);
        view->set_timer(1);
        events.after_tick = [&] {
            view->set_text(u"go", events.ticks == 1 ? u"Actualizar (59) Seg." : u"(58)");
            if (events.ticks == 2) {
                view->set_visible(u"status", true);
                // A status line that keeps changing is rewritten in place as well.
                view->set_text(u"status", u"Uno");
                view->set_text(u"status", u"Dos");
                backend.quit(1);
            }
        };
        EXPECT_EQ(backend.run_event_loop(), 1);
        close(in);
    }
    close(slave);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(master);
    // The terminal turns "\n" into "\r\n" on its way out.
    EXPECT_NE(out.find("\r[Actualizar (59) Seg.]\x1b[K\r[(58)]\x1b[K\r\nEspere\r\n"
                       "\rUno\x1b[K\rDos\x1b[K\r\n"),
              std::string::npos)
        << out;
}

TEST(terminal_window, enter_clicks_only_a_visible_default_button) {
    events_log events;
    terminal_backend backend;
    host::window_descriptor hidden_default = sample();
    hidden_default.controls[4].visible = false;
    printed("\n\n", [&] {
        auto view = backend.create_window(hidden_default, events);
        EXPECT_EQ(backend.run_event_loop(), 1);  // input ends, no timer: nothing can happen
    });
    EXPECT_TRUE(events.clicks.empty());
}

TEST(terminal_window, timer_ticks_until_stopped) {
    events_log events;
    terminal_backend backend;
    printed("", [&] {
        auto view = backend.create_window(sample(), events);
        view->set_timer(1);
        events.after_tick = [&] {
            if (events.ticks == 2) view->set_timer(0);
        };
        // Once stopped and with stdin at its end, the loop has nothing left to wait for.
        EXPECT_EQ(backend.run_event_loop(), 1);
    });
    EXPECT_EQ(events.ticks, 2);
}

TEST(terminal_window, ticks_missed_during_a_long_event_come_once) {
    events_log events;
    terminal_backend backend;
    std::vector<std::chrono::steady_clock::time_point> seen;
    printed("", [&] {
        auto view = backend.create_window(sample(), events);
        view->set_timer(1);
        events.after_tick = [&] {
            seen.push_back(std::chrono::steady_clock::now());
            if (events.ticks == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            if (events.ticks == 3) backend.quit(0);
        };
        EXPECT_EQ(backend.run_event_loop(), 0);
    });
    // Like a window timer: one pending tick when the loop is back, then the usual period.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GE(seen[1] - seen[0], std::chrono::milliseconds(2500));
    EXPECT_GE(seen[2] - seen[1], std::chrono::milliseconds(900));
}

TEST(terminal_window, window_messages_reach_the_window) {
    events_log events;
    terminal_backend backend;
    printed("", [&] {
        auto view = backend.create_window(sample(), events);
        EXPECT_TRUE(host::send_message(view->handle(), 1025, 1, 2));
        const auto handle = view->handle();
        view.reset();
        EXPECT_FALSE(host::send_message(handle, 1025, 1, 2));  // the window is gone
    });
    EXPECT_EQ(events.messages, std::vector<std::uint32_t>{1025});
}

// The installed backend is a fresh terminal backend for the scope.
struct installed_terminal {
    installed_terminal() {
        auto fresh = std::make_unique<terminal_backend>();
        backend = fresh.get();
        host::install_backend(std::move(fresh));
    }
    ~installed_terminal() { host::install_backend(nullptr); }
    terminal_backend* backend;
};

TEST(background_work, posted_messages_arrive_in_order_on_the_gui_thread_while_it_ticks) {
    installed_terminal installed;
    events_log events;
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);  // stdin stays open: its end would be a close
    const int out = open("/dev/null", O_WRONLY);
    {
        redirected stdin_from(STDIN_FILENO, pipe_ends[0]);
        redirected stdout_to(STDOUT_FILENO, out);
        auto view = installed.backend->create_window(sample(), events);
        view->set_timer(1);
        std::atomic<bool> closed{false};
        const auto handle = view->handle();
        host::run_while_answering(
            [&] {
                for (std::uint32_t m = 1; m <= 5; ++m) {
                    EXPECT_TRUE(host::post_message(handle, m, 0, 0));
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
            },
            closed);
        EXPECT_FALSE(closed);
        EXPECT_FALSE(host::post_message(handle + 1000, 1, 0, 0));  // no such window
    }
    close(out);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    EXPECT_EQ(events.messages, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    for (const auto& id : events.message_threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_GE(events.ticks, 1);  // the window answered while the work ran
}

// SIGINT and SIGTERM while a loop runs: a closed window. The test process takes the signal's
// default for the scope (a background job starts with SIGINT ignored, and keeps it so).
class close_signal : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { sigaction(GetParam(), &by_default, &saved); }
    void TearDown() override { sigaction(GetParam(), &saved, nullptr); }
    // The signal goes to this process; its handler runs before kill returns.
    void send() const { kill(getpid(), GetParam()); }
    bool default_again() const {
        struct sigaction now {};
        sigaction(GetParam(), nullptr, &now);
        return now.sa_handler == SIG_DFL;
    }
    struct sigaction by_default {};
    struct sigaction saved {};
};

TEST_P(close_signal, asks_work_in_a_nested_loop_to_stop_where_the_end_of_input_does_not) {
    installed_terminal installed;
    events_log events;
    std::atomic<bool> closed{false};
    bool closed_at_the_end_of_input = true;
    bool closed_by_the_signal = false;
    // A task posted from the work runs on the GUI thread; once a second one has run after the
    // first, the loop has handled the end of stdin, which it finds on its first wait.
    const auto round_trip = [] {
        std::promise<void> ran;
        host::current_backend().post([&ran] { ran.set_value(); });
        ran.get_future().wait();
    };
    printed("", [&] {
        auto view = installed.backend->create_window(sample(), events);
        host::run_while_answering(
            [&] {
                round_trip();
                round_trip();
                closed_at_the_end_of_input = closed;
                send();
                for (int i = 0; i < 100 && !closed; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                closed_by_the_signal = closed;
            },
            closed);
    });
    EXPECT_FALSE(closed_at_the_end_of_input);
    EXPECT_TRUE(closed_by_the_signal);
}

TEST_P(close_signal, in_the_work_of_a_click_takes_effect_after_it_and_answers_a_box) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(write(master, "\n", 1), 1);  // the click; no Enter is left for the box
    events_log events;
    terminal_backend backend;
    bool work_ended = false;
    const int null = open("/dev/null", O_WRONLY);
    {
        redirected stdin_from(STDIN_FILENO, slave);
        redirected stdout_to(STDOUT_FILENO, null);
        redirected stderr_to(STDERR_FILENO, null);
        auto view = backend.create_window(sample(), events);
        events.after_click = [&] {
            send();
            backend.show_message_box(u"Felicitaciones", u"Listo", host::icon::information);
            work_ended = true;
            backend.quit(0);
        };
        EXPECT_EQ(backend.run_event_loop(), 0);
    }
    close(null);
    close(slave);
    close(master);
    EXPECT_TRUE(work_ended);
    EXPECT_EQ(events.clicks.size(), 1u);
    EXPECT_TRUE(default_again());  // caught only while the loop ran
}

INSTANTIATE_TEST_SUITE_P(signals, close_signal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& test) {
                             return test.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

TEST(background_work, an_exception_of_the_work_comes_back_to_the_caller) {
    installed_terminal installed;
    std::atomic<bool> closed{false};
    EXPECT_THROW(
        host::run_while_answering([] { throw std::runtime_error("worker failed"); }, closed),
        std::runtime_error);
}

TEST(terminal_window, a_program_that_ended_early_returns_at_once) {
    terminal_backend backend;
    backend.quit(0);
    EXPECT_EQ(backend.run_event_loop(), 0);
}

TEST(terminal_message_box, is_printed_and_recorded_without_waiting_for_a_pipe) {
    test_support::temp_dir folder;
    terminal_backend::recorded_boxes().clear();
    const int err = open((folder / "err").c_str(), O_WRONLY | O_CREAT, 0600);
    printed("", [&] {
        redirected stderr_to(STDERR_FILENO, err);
        terminal_backend backend;
        backend.show_message_box(u"Aviso", u"Zorlumo Input Error", host::icon::stop_sign);
    });
    close(err);
    EXPECT_EQ(test_support::read_file(folder / "err"), "[Aviso] Zorlumo Input Error\n");
    ASSERT_EQ(terminal_backend::recorded_boxes().size(), 1u);
    EXPECT_EQ(terminal_backend::recorded_boxes()[0].kind, host::icon::stop_sign);
    EXPECT_EQ(terminal_backend::recorded_boxes()[0].title, u"Aviso");
}

TEST(terminal_message_box, waits_for_enter_on_a_terminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(write(master, "ok\nrest\n", 8), 8);
    test_support::temp_dir folder;
    const int err = open((folder / "err").c_str(), O_WRONLY | O_CREAT, 0600);
    {
        redirected stdin_from(STDIN_FILENO, slave);
        redirected stderr_to(STDERR_FILENO, err);
        terminal_backend backend;
        backend.show_message_box(u"Felicitaciones", u"Listo", host::icon::information);
    }
    close(err);
    // The box took its line and nothing more.
    char rest[16] = {};
    EXPECT_EQ(read(slave, rest, sizeof rest), 5);
    EXPECT_STREQ(rest, "rest\n");
    close(slave);
    close(master);
}

}  // namespace
