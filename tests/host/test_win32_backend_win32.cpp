// The Win32 backend under a display (Wine with Xvfb, or Windows): the update window's native
// controls as its descriptor table describes them, events, loops, message boxes, the busy
// pointer and pictures of the window. Without a display every case is skipped.
#include <gtest/gtest.h>

// <windows.h> comes first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "host/background_work.h"
#include "host/layout_scale.h"
#include "host/png_file_win32.h"
#include "host/wide_text_win32.h"
#include "host/win32/win32_backend.h"
#include "host/win32/win32_window.h"
#include "host/window_message.h"
#include "support/pictured_states.h"
#include "support/recorded_events.h"
#include "support/test_support.h"
#include "ui/w_update.h"

namespace {

using host::to_pixels;
using test_support::recorded_events;

// Copies at most 255 characters and a terminator, so longer text comes back cut short; if the read
// fails, the zeroed buffer gives an empty string.
std::wstring text_of(HWND window) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

// GetWindowRect gives screen coordinates. MapWindowPoints, with a null source and a count of 2,
// treats the RECT as its two corners and moves both into the parent's client coordinates, where
// descriptor positions scaled by to_pixels can be compared directly.
RECT rect_in_parent(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// WM_GETFONT returns the font handle last set on the control, and GetObjectW fills in its
// LOGFONTW; if the lookup fails, the zero-initialised structure is returned.
LOGFONTW font_of(HWND control) {
    LOGFONTW font{};
    const auto handle = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    ::GetObjectW(handle, sizeof(font), &font);
    return font;
}

// Each test gets a freshly started backend and a freshly built update window, with everything the
// window reports collected in `events`.
class win32_update_window : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // An unset or empty DISPLAY skips the case instead of failing it.
        if (!display || !*display) GTEST_SKIP() << "no display: run under xvfb-run";
        // The raw pointer is kept before ownership moves into install_backend, so tests can reach
        // the backend through `backend` until TearDown uninstalls it.
        auto started = host::win32::win32_backend::start();
        ASSERT_NE(started, nullptr) << "no window can be made on display " << display;
        backend = started.get();
        // Installed, as the program does: window messages are posted through it.
        host::install_backend(std::move(started));
        // The window reports its clicks, ticks and messages into the fixture's recorder, which is
        // declared before `view` and so outlives it.
        view = backend->create_window(ui::w_update::descriptor(), events);
        // A view of any other type casts to null, and the assertions end the test before any HWND
        // is used.
        window = dynamic_cast<host::win32::win32_window*>(view.get());
        ASSERT_NE(window, nullptr);
        ASSERT_NE(window->top_level(), nullptr);
    }
    void TearDown() override {
        // Releases the window before uninstalling the backend that created it.
        view.reset();
        host::install_backend(nullptr);
    }
    // Linear search of the descriptor by name; an unknown name throws instead of returning a
    // default.
    const host::control_descriptor& control(host::ustring_view name) const {
        for (const auto& c : ui::w_update::descriptor().controls)
            if (c.name == name) return c;
        throw std::runtime_error("no such control");
    }
    // The native child the window built for the descriptor entry of that name.
    HWND native(host::ustring_view name) const { return window->control(name); }
    // Handles events for `milliseconds` in the backend's own loop.
    void run_for(int milliseconds) {
        // Deadline on the monotonic clock, so changes to the wall clock cannot stretch or shorten
        // the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // A thread timer with no window and no callback posts WM_TIMER every 20 ms, so a loop
        // waiting for messages wakes up and re-checks the deadline even when nothing else arrives.
        const UINT_PTR wake = ::SetTimer(nullptr, 0, 20, nullptr);
        // Never set here; the deadline predicate decides when this call returns.
        std::atomic<bool> ignored{false};
        backend->run_nested_loop([&] { return std::chrono::steady_clock::now() >= end; }, ignored);
        ::KillTimer(nullptr, wake);
    }

    // Receives what the window reports: clicks by control name, timer ticks, posted messages with
    // the thread that handled each, and an optional on_click hook.
    recorded_events events;
    host::win32::win32_backend* backend = nullptr;  // the installed backend
    // Owns the window; `window` below is the same object seen as its Win32 type and owns nothing.
    std::unique_ptr<host::window_view> view;
    host::win32::win32_window* window = nullptr;
};

// Every descriptor entry must exist as a direct child of the top-level window, with the described
// visibility and, except for the grid, the described text.
TEST_F(win32_update_window, builds_every_control_as_a_child_with_its_text) {
    for (const auto& c : ui::w_update::descriptor().controls) {
        const HWND built = native(c.name);
        ASSERT_NE(built, nullptr) << host::to_utf8(c.name);
        EXPECT_EQ(::GetParent(built), window->top_level());
        if (c.kind != host::control_kind::grid) {
            EXPECT_EQ(view->text(c.name), c.text) << host::to_utf8(c.name);
        }
        EXPECT_EQ(view->visible(c.name), c.visible) << host::to_utf8(c.name);
    }
    // A text set through the view must read back the same through the view and through
    // GetWindowTextW on the native control.
    view->set_text(u"cb_1", u"Actualizar (59) Seg.");
    EXPECT_EQ(view->text(u"cb_1"), u"Actualizar (59) Seg.");
    EXPECT_EQ(text_of(native(u"cb_1")), L"Actualizar (59) Seg.");
    view->set_visible(u"st_8", true);
    EXPECT_TRUE(::IsWindowVisible(native(u"st_8")));
    // Unknown names give empty text and invisibility instead of an error.
    EXPECT_EQ(view->text(u"nothing"), u"");
    EXPECT_FALSE(view->visible(u"nothing"));
}

// The client area and every control must match the descriptor's units converted to pixels, so
// layout changes show up here as pixel differences.
TEST_F(win32_update_window, keeps_the_pixel_geometry_of_the_layout) {
    RECT client{};
    ::GetClientRect(window->top_level(), &client);
    // Compares with client_width/client_height instead of the raw width and height, because the
    // descriptor's size is converted by its own rule.
    EXPECT_EQ(client.right, host::client_width(ui::w_update::descriptor().width));
    EXPECT_EQ(client.bottom, host::client_height(ui::w_update::descriptor().height));
    for (const auto& c : ui::w_update::descriptor().controls) {
        const RECT r = rect_in_parent(native(c.name));
        EXPECT_EQ(r.left, to_pixels(c.x)) << host::to_utf8(c.name);
        EXPECT_EQ(r.top, to_pixels(c.y)) << host::to_utf8(c.name);
        EXPECT_EQ(r.right - r.left, to_pixels(c.width)) << host::to_utf8(c.name);
        EXPECT_EQ(r.bottom - r.top, to_pixels(c.height)) << host::to_utf8(c.name);
        // The grid is excluded because it is placed below the client area on purpose, and hidden
        // controls do not need to fit.
        if (c.visible && c.kind != host::control_kind::grid) {
            EXPECT_LE(r.right, client.right) << host::to_utf8(c.name) << " lies outside";
            EXPECT_LE(r.bottom, client.bottom) << host::to_utf8(c.name) << " lies outside";
        }
    }
    // The work table lies below the client area: it exists but is never seen.
    EXPECT_GE(rect_in_parent(native(u"dw_1")).top, client.bottom);
}

// Each control's LOGFONTW must carry the descriptor's face, size, weight and underline; the last
// part checks which face GDI actually selects.
TEST_F(win32_update_window, fonts_follow_the_descriptor_in_tahoma) {
    // Screen DC used only for the face check at the end, and released there.
    const HDC screen = ::GetDC(nullptr);
    for (const auto& c : ui::w_update::descriptor().controls) {
        const LOGFONTW font = font_of(native(c.name));
        EXPECT_EQ(std::wstring(font.lfFaceName), host::wide_copy(c.font.face))
            << host::to_utf8(c.name);
        // A negative lfHeight asks for a character height instead of a cell height, so the
        // expected value is the negated pixel size from font_pixels.
        EXPECT_EQ(font.lfHeight, -host::font_pixels(c.font.points)) << host::to_utf8(c.name);
        EXPECT_EQ(font.lfWeight, c.font.weight) << host::to_utf8(c.name);
        EXPECT_EQ(font.lfUnderline != 0, c.font.underline) << host::to_utf8(c.name);
    }
    // The face the system draws with is Tahoma itself, not a substitute.
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(native(u"st_3"), WM_GETFONT, 0, 0));
    // The previous font is restored before the DC is released, so the shared screen DC is not left
    // holding the control's font.
    const HGDIOBJ old = ::SelectObject(screen, font);
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(screen, LF_FACESIZE, face);
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    EXPECT_EQ(std::wstring(face), L"Tahoma");
}

// Imitates a control asking its parent for paint colours: the top-level handler sets text and
// background colours on `dc` and returns a brush, and the three values are read back.
TEST_F(win32_update_window, colours_of_texts_fields_and_backgrounds) {
    const HDC dc = ::CreateCompatibleDC(nullptr);
    struct painted {
        COLORREF text, background, brush;
    };
    // The same memory DC is reused for every query, so a colour the handler does not set keeps the
    // value from an earlier query; each check reads only what that control's handler sets.
    const auto colours = [&](host::ustring_view name, UINT message) {
        const auto brush = reinterpret_cast<HBRUSH>(
            ::SendMessageW(window->top_level(), message, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(native(name))));
        LOGBRUSH solid{};
        ::GetObjectW(brush, sizeof(solid), &solid);
        // For a solid brush, lbColor is its colour.
        return painted{::GetTextColor(dc), ::GetBkColor(dc), solid.lbColor};
    };
    const COLORREF white = RGB(255, 255, 255);
    // White text on navy, with a navy brush.
    const painted st_4 = colours(u"st_4", WM_CTLCOLORSTATIC);
    EXPECT_EQ(st_4.text, white);
    EXPECT_EQ(st_4.background, RGB(0, 0, 128));
    EXPECT_EQ(st_4.brush, RGB(0, 0, 128));
    EXPECT_EQ(colours(u"st_7", WM_CTLCOLORSTATIC).brush, RGB(0, 128, 0));
    const painted st_8 = colours(u"st_8", WM_CTLCOLORSTATIC);
    EXPECT_EQ(st_8.text, RGB(0, 0, 255));
    EXPECT_EQ(st_8.brush, white);
    // The link's text uses the system hot-light colour instead of a fixed colour.
    EXPECT_EQ(colours(u"shl_1", WM_CTLCOLORSTATIC).text, ::GetSysColor(COLOR_HOTLIGHT));
    EXPECT_EQ(colours(u"st_3", WM_CTLCOLORSTATIC).text, ::GetSysColor(COLOR_WINDOWTEXT));
    // A read-only field asks as a static does, and keeps the field colour like the other one.
    EXPECT_EQ(colours(u"em_1", WM_CTLCOLORSTATIC).brush, ::GetSysColor(COLOR_WINDOW));
    // An editable field asks with WM_CTLCOLOREDIT; the read-only one above asked with
    // WM_CTLCOLORSTATIC.
    EXPECT_EQ(colours(u"em_2", WM_CTLCOLOREDIT).brush, ::GetSysColor(COLOR_WINDOW));
    // The group box and a text without a background of its own stand on the white window.
    EXPECT_EQ(colours(u"gb_1", WM_CTLCOLORSTATIC).brush, white);
    // Buttons ask with WM_CTLCOLORBTN.
    EXPECT_EQ(colours(u"cb_1", WM_CTLCOLORBTN).brush, white);
    ::DeleteDC(dc);
}

// Reads the style bits of the native controls back and compares them with what the descriptor asks
// for.
TEST_F(win32_update_window, styles_carry_the_flags_of_the_descriptor) {
    const auto style = [&](host::ustring_view name) {
        return static_cast<DWORD>(::GetWindowLongW(native(name), GWL_STYLE));
    };
    const auto sunken = [&](host::ustring_view name) {
        return (::GetWindowLongW(native(name), GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0;
    };
    EXPECT_TRUE(style(u"em_1") & ES_READONLY);
    EXPECT_FALSE(style(u"em_2") & ES_READONLY);
    // WS_EX_CLIENTEDGE is the sunken border: both fields and the grid have it, the plain label
    // does not.
    EXPECT_TRUE(sunken(u"em_1") && sunken(u"em_2") && sunken(u"dw_1"));
    EXPECT_FALSE(sunken(u"st_3"));
    // The mask takes both alignment bits, so the check fails if ES_RIGHT is set along with
    // ES_CENTER.
    EXPECT_EQ(style(u"em_1") & (ES_CENTER | ES_RIGHT), static_cast<DWORD>(ES_CENTER));
    // Static alignments are values inside SS_TYPEMASK, not separate bits, so the field is masked
    // and compared whole.
    EXPECT_EQ(style(u"st_8") & SS_TYPEMASK, static_cast<DWORD>(SS_CENTER));
    EXPECT_EQ(style(u"st_4") & SS_TYPEMASK, static_cast<DWORD>(SS_RIGHT));
    EXPECT_EQ(style(u"st_3") & SS_TYPEMASK, static_cast<DWORD>(SS_LEFTNOWORDWRAP));
    // BS_TYPEMASK does the same for buttons: the default button and the plain push button are
    // different values of one field.
    EXPECT_EQ(style(u"cb_1") & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(style(u"cb_2") & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
}

// ChildWindowFromPointEx returns the topmost visible child at a point, so getting the control back
// at its own centre proves it lies above any sibling that overlaps it.
TEST_F(win32_update_window, logo_texts_in_front_and_the_group_box_behind) {
    const auto at_centre = [&](host::ustring_view name) {
        const RECT r = rect_in_parent(native(name));
        // The centre uses integer division, which is enough for a point strictly inside the
        // control.
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        return ::ChildWindowFromPointEx(window->top_level(), centre, CWP_SKIPINVISIBLE);
    };
    EXPECT_EQ(at_centre(u"st_4"), native(u"st_4"));  // above the navy block made after it
    EXPECT_EQ(at_centre(u"st_5"), native(u"st_5"));  // above the green block
    EXPECT_EQ(at_centre(u"em_1"), native(u"em_1"));  // not covered by the group box
    EXPECT_EQ(at_centre(u"st_1"), native(u"st_1"));
}

// The handler gets WM_SETCURSOR as if the mouse had moved over the control; GetCursor shows which
// pointer it set.
TEST_F(win32_update_window, pointer_is_a_hand_over_the_link) {
    const auto pointer_over = [&](host::ustring_view name) {
        ::SendMessageW(window->top_level(), WM_SETCURSOR, reinterpret_cast<WPARAM>(native(name)),
                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return ::GetCursor();
    };
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(pointer_over(u"shl_1"), ::LoadCursorW(nullptr, IDC_HAND));
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_NE(pointer_over(u"st_3"), ::LoadCursorW(nullptr, IDC_HAND));
}

// BM_CLICK is handled synchronously, so the click is recorded before SendMessageW returns; the
// posted Enter key only arrives once run_for dispatches it.
TEST_F(win32_update_window, clicks_enter_and_the_timer_reach_the_events) {
    ::SendMessageW(native(u"cb_1"), BM_CLICK, 0, 0);
    EXPECT_EQ(events.clicks, std::vector<host::ustring>{u"cb_1"});
    // Enter clicks the default button, wherever the focus is.
    ::PostMessageW(window->top_level(), WM_KEYDOWN, VK_RETURN, 0);
    run_for(50);
    EXPECT_EQ(events.clicks, (std::vector<host::ustring>{u"cb_1", u"cb_1"}));
    // A hidden default button takes no Enter.
    view->set_visible(u"cb_1", false);
    ::PostMessageW(window->top_level(), WM_KEYDOWN, VK_RETURN, 0);
    run_for(50);
    // The hidden default button ignores Enter, so the count stays at two.
    EXPECT_EQ(events.clicks.size(), 2u);

    // The expected two ticks in 2400 ms fit an interval of one second, firing at about 1 s and 2
    // s.
    view->set_timer(1);
    run_for(2400);
    EXPECT_EQ(events.ticks, 2);
    // Zero stops the timer: 1300 ms more would otherwise have given a third tick.
    view->set_timer(0);
    run_for(1300);
    EXPECT_EQ(events.ticks, 2);
}

// Inside one click handler the busy pointer is asked for twice; it must show during the handler,
// override the link's hand, and be gone once the event returns.
TEST_F(win32_update_window, busy_pointer_lasts_for_the_event) {
    HCURSOR during = nullptr;
    HCURSOR over_window = nullptr;
    events.on_click = [&] {
        backend->set_busy_pointer();
        backend->set_busy_pointer();
        during = ::GetCursor();
        ::SendMessageW(window->top_level(), WM_SETCURSOR,
                       reinterpret_cast<WPARAM>(native(u"shl_1")),
                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        over_window = ::GetCursor();
    };
    ::SendMessageW(native(u"cb_1"), BM_CLICK, 0, 0);
    const HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    EXPECT_EQ(during, wait);
    // WM_SETCURSOR over the link would normally give the hand, as the pointer test shows.
    EXPECT_EQ(over_window, wait);  // not the link's hand while busy
    // After the event returns, the backend is no longer busy and the pointer is no longer the
    // hourglass, even though it was set twice.
    EXPECT_FALSE(backend->busy());
    EXPECT_NE(::GetCursor(), wait);
}

// repaint_now must paint pending changes without dispatching queued work: the posted callback
// stays undelivered until run_for runs the loop.
TEST_F(win32_update_window, repaint_lets_no_queued_event_in) {
    bool delivered = false;
    backend->post([&] { delivered = true; });
    view->set_visible(u"st_8", true);
    view->repaint_now();
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(::IsWindowVisible(native(u"st_8")));
    run_for(20);
    EXPECT_TRUE(delivered);
}

// Rows imported into the grid's table reach the native list view only through repaint_now.
TEST_F(win32_update_window, grid_shows_imported_rows_after_a_repaint) {
    auto& rows = view->table(u"dw_1");
    ASSERT_NE(rows.definition(), nullptr);
    // Rows are separated by a newline and fields by tabs, ten fields per row including empty ones,
    // so the import reports 2 rows.
    ASSERT_EQ(rows.import_string(u"a.txt\t\t2024-03-05 07:08:09\t1000\t0.25\t250\tA\tN\t\ta.txt\n"
                                 u"b.txt\t\t2024-03-05 07:08:09\t7\t1\t7\tA\tN\t\tsub/b.txt"),
              2);
    const HWND grid = native(u"dw_1");
    // Import alone does not touch the native list view.
    EXPECT_EQ(::SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0), 0);
    view->repaint_now();
    EXPECT_EQ(::SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0), 2);
    const HWND header = reinterpret_cast<HWND>(::SendMessageW(grid, LVM_GETHEADER, 0, 0));
    // One header column for each of the ten fields.
    EXPECT_EQ(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 10);
    wchar_t text[64] = {};
    HDITEMW heading{};
    heading.mask = HDI_TEXT;
    heading.pszText = text;
    heading.cchTextMax = 64;
    ::SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&heading));
    // The first heading carries a leading space.
    EXPECT_EQ(std::wstring(text), L" Name");
    // Reads row `row`, subitem `column` through LVM_GETITEMTEXTW into a 64-character buffer.
    const auto cell = [&](int row, int column) {
        wchar_t value[64] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = value;
        item.cchTextMax = 64;
        ::SendMessageW(grid, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&item));
        return std::wstring(value);
    };
    // Column 9 is the tenth field: for the second row it is "sub/b.txt", while column 0 holds
    // "b.txt".
    EXPECT_EQ(cell(0, 9), L"a.txt");
    EXPECT_EQ(cell(1, 9), L"sub/b.txt");
    EXPECT_EQ(cell(1, 0), L"b.txt");
}

// No value gives the busy marquee style; a number removes the marquee and sets the position, with
// values over 100 clamped, so 250 shows 100.
TEST_F(win32_update_window, progress_bar_shows_percent_or_busy) {
    const HWND bar = native(u"hpb_1");
    EXPECT_FALSE(view->visible(u"hpb_1"));
    view->set_progress(u"hpb_1", std::nullopt);
    EXPECT_TRUE(::GetWindowLongW(bar, GWL_STYLE) & PBS_MARQUEE);
    view->set_progress(u"hpb_1", 45);
    EXPECT_FALSE(::GetWindowLongW(bar, GWL_STYLE) & PBS_MARQUEE);
    EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 45);
    view->set_progress(u"hpb_1", 250);
    EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
}

// A posted SC_CLOSE stands in for the user's close box; the loop then returns 1 and the window
// ends up closed and hidden.
TEST_F(win32_update_window, event_loop_ends_with_1_when_the_user_closes_the_window) {
    ::PostMessageW(window->top_level(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(backend->run_event_loop(), 1);
    EXPECT_FALSE(window->open());
    EXPECT_FALSE(::IsWindowVisible(window->top_level()));
}

// quit(0) from posted work ends the loop with 0; a second run returns 0 immediately, and quitting
// leaves the window open.
TEST_F(win32_update_window, event_loop_ends_with_the_programs_code) {
    backend->post([&] { backend->quit(0); });
    EXPECT_EQ(backend->run_event_loop(), 0);
    // Ended already: a further run returns at once.
    EXPECT_EQ(backend->run_event_loop(), 0);
    EXPECT_TRUE(window->open());
}

// The download's way of reaching the window: a worker posts window messages while the GUI
// thread answers in a nested loop.
TEST_F(win32_update_window, posted_messages_arrive_in_order_on_the_gui_thread) {
    // Enough messages that any reordering or loss shows up in the check below.
    constexpr int count = 200;
    std::atomic<bool> closed{false};
    // The lambda runs as the worker while this thread answers in a nested loop; each message
    // carries its index as wparam and the negated index as lparam, so both parameters and their
    // order are checked.
    host::run_while_answering(
        [&] {
            for (int i = 0; i < count; ++i)
                host::post_message(view->handle(), 1025, static_cast<std::uintptr_t>(i), -i);
        },
        closed);
    ASSERT_EQ(events.messages.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(events.messages[static_cast<std::size_t>(i)],
                  std::make_tuple(1025u, static_cast<std::uintptr_t>(i), std::intptr_t{-i}));
    }
    // Every message was handled on the thread that runs the test, not on the worker.
    for (const auto id : events.message_threads) EXPECT_EQ(id, std::this_thread::get_id());
    // No close was asked for, so the flag stays false.
    EXPECT_FALSE(closed);
}

// A close during work must set the `closed` flag instead of closing; after the work ends, an
// ordinary close closes.
TEST_F(win32_update_window, a_close_during_work_keeps_the_window_and_asks_the_work_to_stop) {
    std::atomic<bool> closed{false};
    bool saw_close = false;
    host::run_while_answering(
        [&] {
            // As the user's click on the window's close box.
            ::PostMessageW(window->top_level(), WM_SYSCOMMAND, SC_CLOSE, 0);
            // Waits at most 100 × 50 ms = 5 s for the GUI thread to raise `closed`, and stops as
            // soon as it does.
            for (int i = 0; i < 100 && !closed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            saw_close = closed;
        },
        closed);
    EXPECT_TRUE(saw_close);
    EXPECT_TRUE(window->open());
    EXPECT_TRUE(::IsWindowVisible(window->top_level()));
    // Outside a nested loop a close closes.
    view->close();
    EXPECT_FALSE(window->open());
    EXPECT_FALSE(::IsWindowVisible(window->top_level()));
}

// One message-box case: the backend's icon kind and the system icon it should show.
struct box_case {
    host::icon kind;
    const wchar_t* system_icon;
};

// What a message box showed, read from it while it is up, before OK is pressed on it.
struct seen_box {
    std::wstring title;
    std::wstring text;
    HICON icon = nullptr;
    // Visible Button children, so that hidden buttons are not counted.
    int buttons = 0;
    // Read while the box is up; a disabled owner shows the box is modal to it.
    bool owner_disabled = false;
};
// These are globals because the enumeration callbacks and the captureless timer procedure cannot
// capture locals; box_reader is set only while a box test runs.
seen_box* box_reader = nullptr;
HWND box_owner = nullptr;

// For each child of the box, counts visible buttons, takes the icon from an SS_ICON static, and
// otherwise takes the text of a static that has text; if several do, the last one wins.
BOOL CALLBACK read_box_control(HWND control, LPARAM) {
    wchar_t class_name[32] = {};
    ::GetClassNameW(control, class_name, 32);
    const auto style = ::GetWindowLongW(control, GWL_STYLE);
    if (std::wstring(class_name) == L"Button" && ::IsWindowVisible(control)) ++box_reader->buttons;
    if (std::wstring(class_name) == L"Static" && (style & SS_TYPEMASK) == SS_ICON)
        box_reader->icon = reinterpret_cast<HICON>(::SendMessageW(control, STM_GETICON, 0, 0));
    else if (std::wstring(class_name) == L"Static" && !text_of(control).empty())
        box_reader->text = text_of(control);
    return TRUE;
}

// Looks for a visible window of the system dialog class on this thread, reads it, then posts IDOK
// so the box closes and show_message_box returns.
BOOL CALLBACK find_box(HWND candidate, LPARAM) {
    wchar_t class_name[32] = {};
    ::GetClassNameW(candidate, class_name, 32);
    if (std::wstring(class_name) != L"#32770" || !::IsWindowVisible(candidate)) return TRUE;
    box_reader->title = text_of(candidate);
    box_reader->owner_disabled = !::IsWindowEnabled(box_owner);
    ::EnumChildWindows(candidate, read_box_control, 0);
    ::PostMessageW(candidate, WM_COMMAND, IDOK, 0);
    // FALSE stops the enumeration after the first box found.
    return FALSE;
}

// Adds a box_case parameter to the window fixture, so each icon kind runs with a fresh window.
class win32_message_box : public win32_update_window,
                          public ::testing::WithParamInterface<box_case> {};

TEST_P(win32_message_box, carries_title_text_icon_and_one_button) {
    seen_box seen;
    box_reader = &seen;
    box_owner = window->top_level();
    // Runs in the box's own loop.
    const UINT_PTR reader = ::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
        if (box_reader && box_reader->title.empty())
            ::EnumThreadWindows(::GetCurrentThreadId(), find_box, 0);
    });
    // Returns only after find_box has posted IDOK.
    backend->show_message_box(u"Aviso", u"Zorlumo Input Error", GetParam().kind);
    ::KillTimer(nullptr, reader);
    box_reader = nullptr;
    EXPECT_EQ(seen.title, L"Aviso");
    EXPECT_EQ(seen.text, L"Zorlumo Input Error");
    // Compared by handle, relying on LoadIconW returning the shared system icon.
    EXPECT_EQ(seen.icon, ::LoadIconW(nullptr, GetParam().system_icon));
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.owner_disabled);  // modal to the window
    // Once the box is gone, the owner is enabled again.
    EXPECT_TRUE(::IsWindowEnabled(window->top_level()));
}

// One case per icon kind, each paired with the standard icon it should show.
INSTANTIATE_TEST_SUITE_P(icons, win32_message_box,
                         ::testing::Values(box_case{host::icon::information, IDI_INFORMATION},
                                           box_case{host::icon::stop_sign, IDI_ERROR},
                                           box_case{host::icon::exclamation, IDI_WARNING}));

// The window's client area as the screen shows it, children included.
test_support::rgb_picture picture_of(HWND top) {
    ::RedrawWindow(top, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // The repaint is forced right away, with children included, so the copy below sees the current
    // state and not a stale one.
    RECT client{};
    ::GetClientRect(top, &client);
    test_support::rgb_picture picture;
    picture.width = static_cast<int>(client.right);
    picture.height = static_cast<int>(client.bottom);
    // Copies from the window DC, so the picture is what is actually drawn on screen.
    const HDC window_dc = ::GetDC(top);
    const HDC memory = ::CreateCompatibleDC(window_dc);
    // A 32-bit top-down DIB section gives direct access to the pixel bytes after BitBlt.
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = picture.width;
    format.bmiHeader.biHeight = -picture.height;  // rows from the top
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP canvas =
        ::CreateDIBSection(window_dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = ::SelectObject(memory, canvas);
    ::BitBlt(memory, 0, 0, picture.width, picture.height, window_dc, 0, 0, SRCCOPY);
    ::GdiFlush();
    const auto* bgrx = static_cast<const std::uint8_t*>(bits);
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    picture.pixels.resize(count * 3);
    // Each source pixel is four bytes in blue, green, red, padding order; pixel i takes red from
    // 4i+2, green from 4i+1 and blue from 4i. If the section could not be made, `bits` is null and
    // the pixels stay zero.
    for (std::size_t i = 0; bgrx && i < count; ++i) {
        picture.pixels[3 * i] = bgrx[4 * i + 2];
        picture.pixels[3 * i + 1] = bgrx[4 * i + 1];
        picture.pixels[3 * i + 2] = bgrx[4 * i];
    }
    ::SelectObject(memory, old);
    ::DeleteObject(canvas);
    ::DeleteDC(memory);
    ::ReleaseDC(top, window_dc);
    return picture;
}

// The index is three bytes per pixel, row by row: at width 400, the point (2, 1) starts at 3 ×
// (400 + 2) = 1206.
COLORREF pixel(const test_support::rgb_picture& picture, LONG x, LONG y) {
    const std::size_t at = 3 * (static_cast<std::size_t>(y) * picture.width + x);
    return RGB(picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]);
}

// Saves the picture in a fresh folder, and where the variable `target` names (the README's
// pictures) when it is set.
void save(const test_support::rgb_picture& picture, const char* target) {
    // A fresh temporary folder, so the picture is written somewhere even when no target variable
    // is set.
    test_support::temp_dir folder;
    ASSERT_TRUE(test_support::write_png(folder / "window.png", picture));
    // More than 1000 bytes shows a real image was encoded, not just a header.
    EXPECT_GT(std::filesystem::file_size(folder / "window.png"), 1000u);
    // The named variable is optional; when it is set, the picture is also written to the path it
    // holds.
    if (const char* path = std::getenv(target)) {
        EXPECT_TRUE(test_support::write_png(path, picture)) << path;
    }
}

// Puts the window into its countdown state, lets the loop paint it, then checks sample colours:
// navy inside st_6, green near st_7's right edge, and white near the top-right of the client area.
TEST_F(win32_update_window, picture_of_the_window) {
    test_support::show_countdown(*view, 42);
    // Lets posted paint work run before the capture.
    run_for(100);
    const auto picture = picture_of(window->top_level());
    ASSERT_EQ(picture.width, host::client_width(ui::w_update::descriptor().width));
    const RECT st_6 = rect_in_parent(native(u"st_6"));
    const RECT st_7 = rect_in_parent(native(u"st_7"));
    EXPECT_EQ(pixel(picture, st_6.left + 2, st_6.top + 2), RGB(0, 0, 128));
    EXPECT_EQ(pixel(picture, st_7.right - 3, st_7.top + 2), RGB(0, 128, 0));
    EXPECT_EQ(pixel(picture, picture.width - 2, 2), RGB(255, 255, 255));
    save(picture, "DROVAK_WINDOW_PICTURE");
}

// Shows the download state and compares two points of the progress bar on its middle row, one
// fifth in from each end.
TEST_F(win32_update_window, picture_of_the_window_while_downloading) {
    test_support::show_download(*view);
    run_for(100);
    const auto picture = picture_of(window->top_level());
    // The bar's filled part differs from its empty part.
    const RECT bar = rect_in_parent(native(u"hpb_1"));
    const LONG y = (bar.top + bar.bottom) / 2;
    // For a bar 200 pixels wide, fifth is 40, sampling at left + 40 and right − 40.
    const LONG fifth = (bar.right - bar.left) / 5;
    EXPECT_NE(pixel(picture, bar.left + fifth, y), pixel(picture, bar.right - fifth, y));
    save(picture, "DROVAK_DOWNLOADING_PICTURE");
}

}  // namespace
