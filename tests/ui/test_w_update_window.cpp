// The update window's events through the terminal backend: versions from the command line,
// the countdown, and the update started once by a click or by the end of the countdown. The
// update itself is pointed at a loopback port where nothing listens, so it fails at once and
// reports that in its box.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/backend.h"
#include "host/environment.h"
#include "host/terminal/terminal_backend.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"
#include "ui/globals.h"
#include "ui/w_update.h"

namespace {

using host::terminal::terminal_backend;

// A working folder of the test's own, which the window takes for the installation: updates of
// tests running side by side would otherwise meet at its lock.
class own_working_folder {
  public:
    // Member initializers run before this body, so folder_ already exists and before_ holds the
    // previous directory by the time the process moves into the new folder.
    own_working_folder() { std::filesystem::current_path(folder_.path()); }
    // Moves back out before the members are destroyed, so folder_ is torn down only after the
    // process has left it.
    ~own_working_folder() { std::filesystem::current_path(before_); }
    own_working_folder(const own_working_folder&) = delete;
    own_working_folder& operator=(const own_working_folder&) = delete;

  private:
    test_support::temp_dir folder_;
    // Declared after folder_, so it is initialized second and destroyed first; it must be captured
    // before the constructor body changes directory.
    std::filesystem::path before_ = std::filesystem::current_path();
};

// Each test gets its own backend, TEMP folder and working folder; the members below are built in
// declaration order and undone in reverse.
class update_window : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fresh backend per test: an ended program stays ended.
        auto fresh = std::make_unique<terminal_backend>();
        // Keeps a raw pointer for run_event_loop; the backend itself is owned by whatever
        // install_backend stores it in.
        backend = fresh.get();
        host::install_backend(std::move(fresh));
        // The recorded boxes are a static list, shared by every test, so boxes from an earlier
        // test would otherwise count here.
        terminal_backend::recorded_boxes().clear();
    }
    // Drops the backend before the members are destroyed, so no window event reaches it after the
    // test.
    void TearDown() override { host::install_backend(nullptr); }

    // Opens the window on `commandline`.
    std::unique_ptr<ui::w_update> open(const host::ustring& commandline) {
        // The global is set before the window is built, because the window takes its versions and
        // update address from it at open().
        gs_archivo = commandline;
        auto window = std::make_unique<ui::w_update>();
        window->open();
        return window;
    }
    // The port comes from unused_port, so nothing answers there and the update fails at once with
    // a connection error instead of waiting.
    static host::ustring dead_address() {
        return host::from_ascii("http://127.0.0.1:" + std::to_string(http_test::unused_port()) +
                                "/actualizacion.zip");
    }
    // Counts only boxes whose title starts with the no-connection message, so boxes of other kinds
    // do not affect the count.
    static std::size_t connection_failures() {
        std::size_t count = 0;
        for (const auto& box : terminal_backend::recorded_boxes())
            if (box.title.starts_with(u"Error Actualizando. Sin Conexión al Servidor.")) ++count;
        return count;
    }

    terminal_backend* backend = nullptr;
    // A temporary folder of the test's own: updates of tests running side by side would
    // otherwise meet at the update lock there.
    test_support::temp_dir temp;
    // Uses temp.path(), so temp must be declared before it; TEMP is restored before the folder it
    // points to is removed.
    test_support::scoped_env temp_variable{"TEMP", temp.path().string()};
    own_working_folder working_folder;
};

// The terminal backend with a log of what the window asks of it, in order.
class recording_backend : public terminal_backend {
  public:
    std::vector<std::string> log;

    // Wraps the terminal view, so each change the window makes is logged first and then still
    // applied to the real view.
    std::unique_ptr<host::window_view> create_window(const host::window_descriptor& descriptor,
                                                     host::window_events& events) override {
        return std::make_unique<recording_view>(terminal_backend::create_window(descriptor, events),
                                                log);
    }
    void show_message_box(host::ustring_view title, host::ustring_view text,
                          host::icon kind) override {
        log.push_back("box:" + host::to_utf8(title));
        terminal_backend::show_message_box(title, text, kind);
    }
    // Logged only: the base backend is not called for this step.
    void set_busy_pointer() override { log.push_back("busy"); }
    void quit(int exit_code) override {
        log.push_back("quit:" + std::to_string(exit_code));
        terminal_backend::quit(exit_code);
    }

  private:
    // Logs only calls that change the view; reads such as text and visible, and table, handle and
    // close, pass through without an entry.
    class recording_view : public host::window_view {
      public:
        recording_view(std::unique_ptr<host::window_view> inner, std::vector<std::string>& log)
            : inner_(std::move(inner)), log_(log) {}
        void set_text(host::ustring_view c, host::ustring_view t) override {
            log_.push_back("text:" + host::to_utf8(c) + ":" + host::to_utf8(t));
            inner_->set_text(c, t);
        }
        host::ustring text(host::ustring_view c) const override { return inner_->text(c); }
        void set_visible(host::ustring_view c, bool v) override {
            log_.push_back("visible:" + host::to_utf8(c) + ":" + (v ? "1" : "0"));
            inner_->set_visible(c, v);
        }
        bool visible(host::ustring_view c) const override { return inner_->visible(c); }
        void set_progress(host::ustring_view c, std::optional<int> percent) override {
            log_.push_back("progress:" + host::to_utf8(c) + ":" +
                           (percent ? std::to_string(*percent) : "busy"));
            inner_->set_progress(c, percent);
        }
        void set_timer(int seconds) override {
            log_.push_back("timer:" + std::to_string(seconds));
            inner_->set_timer(seconds);
        }
        void repaint_now() override {
            log_.push_back("repaint");
            inner_->repaint_now();
        }
        host::table& table(host::ustring_view c) override { return inner_->table(c); }
        std::uint32_t handle() const override { return inner_->handle(); }
        void close() override { inner_->close(); }

      private:
        std::unique_ptr<host::window_view> inner_;
        // A reference to the backend's log, so the backend must outlive every view it creates.
        std::vector<std::string>& log_;
    };
};

// The entries of `log` from the first one that starts with `from`.
std::vector<std::string> log_from(const std::vector<std::string>& log, const std::string& from) {
    // Returns a copy from the first match to the end; an empty vector when nothing matches, which
    // the size check in the test then reports.
    for (auto it = log.begin(); it != log.end(); ++it)
        if (it->starts_with(from)) return {it, log.end()};
    return {};
}

// One row of the parameterized test: its name is the test's suffix, the rest is a command line and
// the two texts the window must show.
struct version_case {
    const char* name;
    const char16_t* commandline;
    const char16_t* available;  // em_2
    const char16_t* installed;  // em_1
};

class update_window_versions : public update_window,
                               public ::testing::WithParamInterface<version_case> {};

TEST_P(update_window_versions, come_from_the_command_line) {
    const auto& c = GetParam();
    const auto window = open(c.commandline);
    EXPECT_EQ(window->view().text(u"em_2"), c.available);
    EXPECT_EQ(window->view().text(u"em_1"), c.installed);
    EXPECT_EQ(gs_archivo, c.commandline);  // kept verbatim
}

// As these cases expect, the available version is at most three characters after "-n:" and the
// installed one is everything after "-v:". For "u -v:1 -n:2", "-n:" is at 7, so em_2 is "2", and
// "-v:" is at 2, so em_1 is "1 -n:2".
INSTANTIATE_TEST_SUITE_P(
    cases, update_window_versions,
    ::testing::Values(
        version_case{"usual", u"http://h/a.zip -n:2.5 -v:2.4", u"2.5", u"2.4"},
        version_case{"long_new_version_is_cut", u"http://h/a.zip -n:2.10 -v:2.4", u"2.1", u"2.4"},
        // Without "-v:" its position counts as 0: the text from the third character on.
        version_case{"no_installed_marker", u"http://h/a.zip -n:2.5", u"2.5",
                     u"tp://h/a.zip -n:2.5"},
        version_case{"no_new_marker", u"x -v:1.0", u"-v:", u"1.0"},
        version_case{"markers_reversed", u"u -v:1 -n:2", u"2", u"1 -n:2"},
        version_case{"new_marker_at_the_end", u"u -v:1.0 -n:", u"", u"1.0 -n:"},
        version_case{"installed_keeps_blanks", u"u -n:2.5 -v: 2.4 beta ", u"2.5", u" 2.4 beta "},
        version_case{"markers_are_case_sensitive", u"U -N:2.5 -V:2.4", u"-N:", u"-N:2.5 -V:2.4"},
        version_case{"blanks_only", u"   ", u" ", u" "}),
    [](const auto& test) { return test.param.name; });

TEST_F(update_window, opens_with_the_working_folder_and_the_full_count) {
    const auto window = open(u"http://h/a.zip -n:2.5 -v:2.4");
    EXPECT_EQ(window->il_cont, 60);
    EXPECT_EQ(window->is_default, host::current_directory());
    EXPECT_EQ(window->view().text(u"cb_1"), u"Actualizar");
    EXPECT_FALSE(window->view().visible(u"st_8"));
    EXPECT_FALSE(window->view().visible(u"cb_2"));
}

TEST_F(update_window, counts_down_and_updates_at_zero) {
    const auto window = open(dead_address() + u" -n:2.5 -v:2.4");
    // The count starts at 60, so 59 ticks lead from 59 down to 1; the label shows the seconds left
    // after each tick.
    for (int left = 59; left >= 1; --left) {
        window->on_timer();
        ASSERT_EQ(window->view().text(u"cb_1"),
                  u"Actualizar (" + host::from_ascii(std::to_string(left)) + u") Seg.");
    }
    EXPECT_TRUE(terminal_backend::recorded_boxes().empty());
    EXPECT_FALSE(window->view().visible(u"st_8"));

    // The sixtieth tick brings the count to 0 and starts the update from the tick itself.
    window->on_timer();  // 0: the tick clicks the button
    EXPECT_EQ(window->view().text(u"cb_1"), u"Actualizar (0) Seg.");
    EXPECT_TRUE(window->view().visible(u"st_8"));
    EXPECT_EQ(connection_failures(), 1u);
    // The update failed, so the program ends with 1.
    EXPECT_EQ(backend->run_event_loop(), 1);
}

TEST_F(update_window, an_early_click_updates_at_once_and_only_once) {
    const auto window = open(dead_address() + u" -n:2.5 -v:2.4");
    // Five ticks take the count from 60 to 55.
    for (int i = 0; i < 5; ++i) window->on_timer();
    window->on_clicked(u"cb_1");
    EXPECT_TRUE(window->view().visible(u"st_8"));
    EXPECT_EQ(connection_failures(), 1u);
    // The label stays at 55: the click stopped the countdown, so no further tick changed it.
    EXPECT_EQ(window->view().text(u"cb_1"), u"Actualizar (55) Seg.");
    // A second click (queued while the update ran) starts nothing.
    window->on_clicked(u"cb_1");
    EXPECT_EQ(connection_failures(), 1u);
    EXPECT_EQ(backend->run_event_loop(), 1);
}

// Builds its own TEMP, working folder and recording backend instead of using the fixture, since it
// needs a recording_backend rather than a plain terminal one.
TEST(update_window_click, stops_the_timer_and_paints_the_status_before_the_update) {
    test_support::temp_dir temp;
    test_support::scoped_env temp_variable("TEMP", temp.path().string());
    const own_working_folder working_folder;
    auto owned = std::make_unique<recording_backend>();
    recording_backend& backend = *owned;
    host::install_backend(std::move(owned));
    gs_archivo = u"http://127.0.0.1:" + host::from_ascii(std::to_string(http_test::unused_port())) +
                 u"/a.zip -n:2.5 -v:2.4";
    {
        // Scoped so the window is destroyed before the backend is uninstalled below.
        ui::w_update window;
        window.open();
        // The last thing open() asks of the backend is a one-second tick.
        EXPECT_EQ(backend.log.back(), "timer:1");
        window.on_timer();
        window.on_clicked(u"cb_1");
        const auto steps = log_from(backend.log, "text:cb_1:Actualizar (59) Seg.");
        // Checked before indexing steps[1] to steps[7], so a short log fails here with the whole
        // log printed instead of reading past the end.
        ASSERT_GE(steps.size(), 8u) << ::testing::PrintToString(backend.log);
        EXPECT_EQ(steps[1], "timer:0");
        EXPECT_EQ(steps[2], "visible:st_8:1");
        EXPECT_EQ(steps[3], "repaint");
        EXPECT_EQ(steps[4], "busy");  // the update procedure begins here
        // The download shows a busy bar until its first piece.
        EXPECT_EQ(steps[5], "progress:hpb_1:busy");
        EXPECT_EQ(steps[6], "visible:hpb_1:1");
        EXPECT_TRUE(steps[7].starts_with("box:Error Actualizando. Sin Conexión")) << steps[7];
        EXPECT_EQ(steps.back(), "quit:1");
        // No tick was asked for again, and a second click adds nothing.
        const auto before = backend.log.size();
        window.on_clicked(u"cb_1");
        EXPECT_EQ(backend.log.size(), before);
        // The only one-second tick asked for is the one from open(); neither click started the
        // timer again.
        EXPECT_EQ(std::count(backend.log.begin(), backend.log.end(), "timer:1"), 1);
    }
    host::install_backend(nullptr);
}

TEST_F(update_window, the_hidden_button_ends_without_an_update) {
    const auto window = open(dead_address() + u" -n:2.5 -v:2.4");
    // cb_2 is hidden at open, as the opening test checks, yet a click on it still ends the program
    // with 1 and no box.
    window->on_clicked(u"cb_2");
    EXPECT_TRUE(terminal_backend::recorded_boxes().empty());
    EXPECT_FALSE(window->view().visible(u"st_8"));
    EXPECT_EQ(backend->run_event_loop(), 1);
}

TEST_F(update_window, other_controls_start_nothing) {
    const auto window = open(dead_address() + u" -n:2.5 -v:2.4");
    // Includes a name the window does not have, which must also start nothing.
    for (const char16_t* name : {u"em_2", u"shl_1", u"st_8", u"dw_1", u"unknown"})
        window->on_clicked(name);
    window->view().set_text(u"em_2", u"9.9");
    EXPECT_TRUE(terminal_backend::recorded_boxes().empty());
}

TEST(update_window_layout, controls_in_creation_order_with_their_texts) {
    const auto& controls = ui::w_update::descriptor().controls;
    std::vector<host::ustring> names;
    for (const auto& c : controls) names.push_back(c.name);
    EXPECT_EQ(names,
              (std::vector<host::ustring>{u"dw_1", u"st_8", u"cb_2", u"st_3", u"st_5", u"st_7",
                                          u"st_4", u"st_6", u"em_2", u"em_1", u"cb_1", u"shl_1",
                                          u"st_2", u"st_1", u"gb_1", u"hpb_1"}));
    // Throws rather than returning nothing, so a missing control fails the test at once.
    const auto find = [&](host::ustring_view name) -> const host::control_descriptor& {
        for (const auto& c : controls)
            if (c.name == name) return c;
        throw std::runtime_error("missing control");
    };
    EXPECT_EQ(find(u"st_8").text, u"Actualizando. Por Favor Espere ");
    EXPECT_EQ(find(u"shl_1").text, ui::vendor_web_address);
    EXPECT_EQ(find(u"dw_1").y, 940);
    // dw_1 sits within 20 units of the window's bottom edge or below it.
    EXPECT_GT(find(u"dw_1").y, ui::w_update::descriptor().height - 20);
    EXPECT_NE(find(u"dw_1").columns, nullptr);
    EXPECT_TRUE(find(u"em_1").read_only);
    EXPECT_FALSE(find(u"em_2").read_only);
    // The two version fields share the status text's alignment, while st_4 uses another one that
    // is not left.
    EXPECT_EQ(find(u"em_1").align, find(u"st_8").align);
    EXPECT_EQ(find(u"em_2").align, find(u"st_8").align);
    EXPECT_NE(find(u"st_4").align, find(u"st_8").align);
    EXPECT_NE(find(u"st_4").align, host::alignment::left);
    // The progress bar: hidden until a download, inside the frame, between the status text
    // and the second version row.
    const auto& bar = find(u"hpb_1");
    const auto& frame = find(u"gb_1");
    EXPECT_FALSE(bar.visible);
    EXPECT_GE(bar.x, frame.x);
    EXPECT_LE(bar.x + bar.width, frame.x + frame.width);
    EXPECT_GT(bar.y, find(u"st_8").y);
    EXPECT_LE(bar.y + bar.height, find(u"em_2").y);
    // Every control uses the same font face.
    for (const auto& c : controls) EXPECT_EQ(c.font.face, u"Tahoma");
}

}  // namespace
