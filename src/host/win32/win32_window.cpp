#include "host/win32/win32_window.h"

// <windows.h> comes first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>

#include "host/layout_scale.h"
#include "host/win32/native_controls.h"
#include "host/wide_text_win32.h"
#include "host/window_message.h"

namespace host::win32 {
namespace {

constexpr const wchar_t* window_class_name = L"drovak.window";
// Command ids of the controls; ids below it are the dialog keys' (IDOK, IDCANCEL, ...).
constexpr int first_control_id = 100;
constexpr UINT_PTR timer_id = 1;
// The marquee's step time in milliseconds; 0 would take the control's default.
constexpr LPARAM marquee_milliseconds = 30;

ustring window_text(HWND native) {
    const int length = ::GetWindowTextLengthW(native);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(native, text.data(), length + 1);
    return from_wide(text.data(), static_cast<std::size_t>(std::max(copied, 0)));
}

}  // namespace

win32_window::win32_window(win32_backend& owner, const window_descriptor& descriptor,
                           window_events& events)
    : owner_(owner),
      events_(events),
      background_(resolve(descriptor.background, ::GetSysColor(COLOR_BTNFACE))) {
    static const ATOM window_class = [] {
        WNDCLASSEXW definition{};
        definition.cbSize = sizeof(definition);
        definition.lpfnWndProc = &win32_window::procedure;
        definition.hInstance = ::GetModuleHandleW(nullptr);
        definition.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        definition.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        definition.lpszClassName = window_class_name;
        return ::RegisterClassExW(&definition);
    }();
    (void)window_class;

    // The descriptor gives the outer size; the client area is what the layout's rule leaves of
    // it, and the frame the system draws goes around that.
    // No WS_CLIPCHILDREN: the window's background is painted under its controls too, which is
    // all a group box has inside its frame.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, client_width(descriptor.width), client_height(descriptor.height)};
    ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    const int width = static_cast<int>(frame.right - frame.left);
    const int height = static_cast<int>(frame.bottom - frame.top);
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int left = static_cast<int>(work.left + std::max(0L, work.right - work.left - width) / 2);
    const int top = static_cast<int>(work.top + std::max(0L, work.bottom - work.top - height) / 2);
    const ustring title = descriptor.title;
    // WM_NCCREATE sets top_ already, for the messages that come while the window is made; a
    // window that failed on the way is gone again.
    top_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, window_class_name, wide(title), style, left, top,
                             width, height, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!top_) return;
    build_controls(descriptor);
    stack_controls();
    handle_ = register_message_target(
        [this](std::uint32_t message, std::uintptr_t word, std::intptr_t long_param) {
            raise_event([&] { events_.on_message(message, word, long_param); });
        });
    owner_.add_window(this);
    ::ShowWindow(top_, SW_SHOW);
    ::UpdateWindow(top_);
}

win32_window::~win32_window() {
    owner_.remove_window(this);
    unregister_message_target(handle_);
    if (!top_) return;
    // The controls' last notifications find no window object any more.
    ::SetWindowLongPtrW(top_, GWLP_USERDATA, 0);
    ::DestroyWindow(top_);
}

void win32_window::build_controls(const window_descriptor& descriptor) {
    controls_.reserve(descriptor.controls.size());
    int id = first_control_id;
    for (const auto& control : descriptor.controls) {
        unique_font font;
        const HWND native = create_native_control(top_, control, id++, font);
        controls_.push_back({&control, native, std::move(font)});
        if (control.kind == control_kind::grid && native) {
            auto& rows = tables_[control.name];
            rows.bind(control.columns);
            grids_[control.name] = std::make_unique<grid_view>(native, rows);
        }
    }
}

// Later controls lie above earlier ones; group boxes only frame what lies in them, behind
// everything (a group box lets clicks through by itself); controls kept in front come above
// the ones created after them.
void win32_window::stack_controls() {
    constexpr UINT keep_place = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    for (const auto& control : controls_)
        ::SetWindowPos(control.native, HWND_TOP, 0, 0, 0, 0, keep_place);
    for (const auto& control : controls_) {
        if (control.descriptor->kind == control_kind::group_box)
            ::SetWindowPos(control.native, HWND_BOTTOM, 0, 0, 0, 0, keep_place);
        if (control.descriptor->kept_in_front)
            ::SetWindowPos(control.native, HWND_TOP, 0, 0, 0, 0, keep_place);
    }
}

LRESULT CALLBACK win32_window::procedure(HWND window, UINT message, WPARAM word,
                                         LPARAM long_param) {
    if (message == WM_NCCREATE) {
        auto* created = static_cast<win32_window*>(
            reinterpret_cast<const CREATESTRUCTW*>(long_param)->lpCreateParams);
        created->top_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<win32_window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle_message(message, word, long_param)
                : ::DefWindowProcW(window, message, word, long_param);
}

LRESULT win32_window::handle_message(UINT message, WPARAM word, LPARAM long_param) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(top_, &client);
            ::FillRect(reinterpret_cast<HDC>(word), &client, brush(background_));
            return 1;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            return reinterpret_cast<LRESULT>(
                colour_control(reinterpret_cast<HDC>(word), reinterpret_cast<HWND>(long_param)));
        case WM_COMMAND:
            if (const auto* control = find_command(word); control && long_param)
                command(*control, HIWORD(word));
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(long_param);
            if (header->code == LVN_GETDISPINFOW) {
                for (const auto& [name, grid] : grids_)
                    if (grid->handle() == header->hwndFrom)
                        grid->answer(*reinterpret_cast<NMLVDISPINFOW*>(long_param));
            }
            return 0;
        }
        case WM_SETCURSOR:
            if (set_cursor(reinterpret_cast<HWND>(word), LOWORD(long_param))) return TRUE;
            break;
        case WM_TIMER:
            if (word == timer_id) raise_event([this] { events_.on_timer(); });
            return 0;
        case DM_GETDEFID:
            // Asked by the dialog keys (IsDialogMessageW): Enter clicks this button.
            return default_button();
        case WM_CLOSE:
            if (!owner_.hold_close()) {
                ::ShowWindow(top_, SW_HIDE);
                closed_ = true;
            }
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(top_, message, word, long_param);
}

HBRUSH win32_window::brush(COLORREF colour) {
    auto& made = brushes_[colour];
    if (!made) made.reset(::CreateSolidBrush(colour));
    return made.get();
}

// Texts without a background of their own stand on the window's; edit fields keep the
// system's field colour.
HBRUSH win32_window::colour_control(HDC dc, HWND native) {
    const control_entry* control = find(native);
    if (!control) return brush(background_);
    const control_descriptor& d = *control->descriptor;
    const bool field = d.kind == control_kind::single_line_edit;
    const COLORREF fill = resolve(d.background, field ? ::GetSysColor(COLOR_WINDOW) : background_);
    ::SetTextColor(dc, resolve(d.text_colour, ::GetSysColor(COLOR_WINDOWTEXT)));
    ::SetBkColor(dc, fill);
    return brush(fill);
}

void win32_window::command(const control_entry& control, WORD notification) {
    const control_descriptor& d = *control.descriptor;
    if (d.kind == control_kind::push_button && notification == BN_CLICKED) {
        raise_event([this, &d] { events_.on_clicked(d.name); });
    } else if (d.kind == control_kind::hyperlink && notification == STN_CLICKED) {
        // The link's text is its address.
        const ustring address = window_text(control.native);
        ::ShellExecuteW(top_, L"open", wide(address), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

// The wait cursor over the whole window while busy; the hand over a link.
bool win32_window::set_cursor(HWND under_pointer, WORD hit) {
    if (owner_.busy()) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        return true;
    }
    const control_entry* control = find(under_pointer);
    if (control && hit == HTCLIENT && control->descriptor->kind == control_kind::hyperlink) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return true;
    }
    return false;
}

LRESULT win32_window::default_button() const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const auto& control = controls_[i];
        if (control.descriptor->default_button && ::IsWindowVisible(control.native))
            return MAKELRESULT(first_control_id + static_cast<int>(i), DC_HASDEFID);
    }
    return 0;
}

void win32_window::raise_event(const std::function<void()>& event) {
    win32_backend::event_scope scope(owner_);
    event();
}

const win32_window::control_entry* win32_window::find(ustring_view name) const {
    const auto it = std::find_if(controls_.begin(), controls_.end(), [&](const control_entry& c) {
        return c.descriptor->name == name;
    });
    return it == controls_.end() || !it->native ? nullptr : &*it;
}

const win32_window::control_entry* win32_window::find(HWND native) const {
    if (!native) return nullptr;
    const auto it = std::find_if(controls_.begin(), controls_.end(),
                                 [&](const control_entry& c) { return c.native == native; });
    return it == controls_.end() ? nullptr : &*it;
}

const win32_window::control_entry* win32_window::find_command(WPARAM word) const {
    const int index = static_cast<int>(LOWORD(word)) - first_control_id;
    if (index < 0 || static_cast<std::size_t>(index) >= controls_.size()) return nullptr;
    return &controls_[static_cast<std::size_t>(index)];
}

HWND win32_window::control(ustring_view name) const {
    const control_entry* found = find(name);
    return found ? found->native : nullptr;
}

void win32_window::set_text(ustring_view control, ustring_view text) {
    const control_entry* found = find(control);
    if (!found || found->descriptor->kind == control_kind::grid) return;
    const ustring value(text);
    ::SetWindowTextW(found->native, wide(value));
}

ustring win32_window::text(ustring_view control) const {
    const control_entry* found = find(control);
    if (!found || found->descriptor->kind == control_kind::grid) return {};
    return window_text(found->native);
}

void win32_window::set_visible(ustring_view control, bool visible) {
    if (const control_entry* found = find(control))
        ::ShowWindow(found->native, visible ? SW_SHOWNA : SW_HIDE);
}

// The control's own flag: a control counts as visible while its window is hidden too.
bool win32_window::visible(ustring_view control) const {
    const control_entry* found = find(control);
    return found && (::GetWindowLongW(found->native, GWL_STYLE) & WS_VISIBLE);
}

void win32_window::set_progress(ustring_view control, std::optional<int> percent) {
    const control_entry* found = find(control);
    if (!found || found->descriptor->kind != control_kind::progress_bar) return;
    const HWND bar = found->native;
    const LONG style = ::GetWindowLongW(bar, GWL_STYLE);
    if (!percent) {
        ::SetWindowLongW(bar, GWL_STYLE, style | PBS_MARQUEE);
        ::SendMessageW(bar, PBM_SETMARQUEE, TRUE, marquee_milliseconds);
        return;
    }
    if (style & PBS_MARQUEE) {
        ::SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
        ::SetWindowLongW(bar, GWL_STYLE, style & ~PBS_MARQUEE);
    }
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(*percent, 0, 100)), 0);
}

void win32_window::set_timer(int seconds) {
    if (!top_) return;
    if (seconds <= 0) {
        ::KillTimer(top_, timer_id);
        return;
    }
    const UINT longest = USER_TIMER_MAXIMUM / 1000;
    ::SetTimer(top_, timer_id, std::min(static_cast<UINT>(seconds), longest) * 1000, nullptr);
}

void win32_window::repaint_now() {
    for (const auto& [name, grid] : grids_) grid->refresh();
    // Paints what is due now, through messages sent to the windows themselves: no input or
    // posted message is taken from the queue, so no click can slip in before the work begins.
    if (top_) ::RedrawWindow(top_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

host::table& win32_window::table(ustring_view control) {
    return tables_[ustring(control)];
}

void win32_window::close() {
    if (top_) ::SendMessageW(top_, WM_CLOSE, 0, 0);
}

}  // namespace host::win32
