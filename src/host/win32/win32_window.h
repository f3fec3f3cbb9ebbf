#pragma once
// A window of the Win32 backend: a top-level window with one native child control per control
// of its descriptor, in creation order. Used by win32_backend; tests inspect its controls.

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "host/win32/gdi_objects.h"
#include "host/win32/grid_view.h"
#include "host/win32/win32_backend.h"
#include "host/window.h"

namespace host::win32 {

class win32_window : public window_view {
  public:
    // Builds and shows the window; `descriptor` and `events` must outlive it.
    win32_window(win32_backend& owner, const window_descriptor& descriptor, window_events& events);
    ~win32_window() override;
    win32_window(const win32_window&) = delete;
    win32_window& operator=(const win32_window&) = delete;

    void set_text(ustring_view control, ustring_view text) override;
    ustring text(ustring_view control) const override;
    void set_visible(ustring_view control, bool visible) override;
    bool visible(ustring_view control) const override;
    void set_progress(ustring_view control, std::optional<int> percent) override;
    void set_timer(int seconds) override;
    void repaint_now() override;
    host::table& table(ustring_view control) override;
    std::uint32_t handle() const override { return handle_; }
    // Closes the window as the user's close does.
    void close() override;

    HWND top_level() const { return top_; }
    // The native control of a control of the descriptor, or null for an unknown name.
    HWND control(ustring_view name) const;
    // Built, and not closed since.
    bool open() const { return top_ && !closed_; }

  private:
    struct control_entry {
        const control_descriptor* descriptor;
        HWND native;
        unique_font font;
    };

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM word, LPARAM long_param);
    LRESULT handle_message(UINT message, WPARAM word, LPARAM long_param);
    void build_controls(const window_descriptor& descriptor);
    void stack_controls();
    const control_entry* find(ustring_view name) const;
    const control_entry* find(HWND native) const;
    const control_entry* find_command(WPARAM word) const;
    // The brush of one solid colour, made once per window.
    HBRUSH brush(COLORREF colour);
    // Sets up `dc` for drawing `native` in the colours of its descriptor; returns the brush
    // its background is painted with.
    HBRUSH colour_control(HDC dc, HWND native);
    void command(const control_entry& control, WORD notification);
    bool set_cursor(HWND under_pointer, WORD hit);
    LRESULT default_button() const;
    void raise_event(const std::function<void()>& event);

    win32_backend& owner_;
    window_events& events_;
    HWND top_ = nullptr;
    COLORREF background_;
    std::vector<control_entry> controls_;  // creation order: command id = index + first id
    std::map<ustring, host::table> tables_;
    std::map<ustring, std::unique_ptr<grid_view>> grids_;
    std::map<COLORREF, unique_brush> brushes_;
    std::uint32_t handle_ = 0;
    bool closed_ = false;
};

}  // namespace host::win32
