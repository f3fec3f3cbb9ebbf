#pragma once
// Windows described by one descriptor table each. A program describes the window and its
// controls once; the installed backend builds them (Qt widgets, or terminal lines) and raises
// the window's events. Positions and sizes are in layout units; the backend scales them.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/table.h"
#include "host/text.h"

namespace host {

enum class control_kind {
    static_text,
    push_button,
    single_line_edit,
    hyperlink,
    group_box,
    grid,
    progress_bar
};
enum class alignment { left, center, right };

struct rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const rgb&, const rgb&) = default;
};

// A colour is either a fixed RGB value or one of the system's roles.
struct colour {
    enum class role { toolkit_default, window_text, link, fixed };
    role kind = role::toolkit_default;
    rgb value{};
    static colour fixed_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {role::fixed, {r, g, b}};
    }
    friend bool operator==(const colour&, const colour&) = default;
};

struct font_spec {
    ustring face = u"Tahoma";
    int points = 10;
    int weight = 400;  // 400 normal, 700 bold
    bool underline = false;
};

struct control_descriptor {
    control_kind kind = control_kind::static_text;
    ustring name;
    int x = 0, y = 0, width = 0, height = 0;
    ustring text;
    font_spec font;
    colour text_colour;
    colour background;
    bool visible = true;
    bool read_only = false;
    bool border = false;  // sunken 3-D border
    alignment align = alignment::left;
    bool kept_in_front = false;
    bool default_button = false;                // Enter clicks it
    const table_definition* columns = nullptr;  // grids only
};

struct window_descriptor {
    ustring title;
    int width = 0, height = 0;
    colour background;
    std::vector<control_descriptor> controls;  // creation order
};

// Events a window's owner handles; the backend raises them on the GUI thread.
class window_events {
  public:
    virtual ~window_events() = default;
    virtual void on_open() {}
    virtual void on_timer() {}
    virtual void on_clicked(ustring_view control) { (void)control; }
    // A window message sent or posted to the window's handle (see window_message.h).
    virtual void on_message(std::uint32_t message, std::uintptr_t word, std::intptr_t long_param) {
        (void)message;
        (void)word;
        (void)long_param;
    }
};

// A live window built by the backend.
class window_view {
  public:
    virtual ~window_view() = default;
    virtual void set_text(ustring_view control, ustring_view text) = 0;
    virtual ustring text(ustring_view control) const = 0;
    virtual void set_visible(ustring_view control, bool visible) = 0;
    virtual bool visible(ustring_view control) const = 0;
    // A progress bar's position: 0 to 100 percent, or nullopt for a busy bar that shows work
    // going on without a known end.
    virtual void set_progress(ustring_view control, std::optional<int> percent) = 0;
    // The window's timer: a tick every `seconds` whole seconds; 0 stops it.
    virtual void set_timer(int seconds) = 0;
    // Paints pending changes now, without letting any input event through.
    virtual void repaint_now() = 0;
    virtual host::table& table(ustring_view control) = 0;
    // The window's handle for window messages (registered with window_message.h).
    virtual std::uint32_t handle() const = 0;
    virtual void close() = 0;
};

}  // namespace host
