#pragma once
// How the GUI backends turn layout units into pixels; no code above the backends uses this.
//
// One scale serves both axes, so the window keeps the proportions of its descriptor table:
// 4 layout units are one pixel (at the toolkit's logical resolution; high-DPI screens scale the
// whole window uniformly on top). Font sizes follow the same rule: a font of p points is drawn
// p * 96 / 72 pixels high whatever the screen's DPI, so texts keep their size relative to the
// controls that hold them.
//
// A window descriptor gives the window's outer size, frame included; its client area is that
// less a classic frame of 4-pixel borders and a 26-pixel title bar. Controls placed below the
// client area (a work table) exist but are never seen.

#include <cmath>

namespace host {

inline constexpr double units_per_pixel = 4.0;
inline constexpr int frame_border_pixels = 4;
inline constexpr int title_bar_pixels = 26;

inline int to_pixels(int units) {
    return static_cast<int>(std::lround(units / units_per_pixel));
}

inline int font_pixels(int points) {
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

inline int client_width(int outer_units) {
    return to_pixels(outer_units) - 2 * frame_border_pixels;
}

inline int client_height(int outer_units) {
    return to_pixels(outer_units) - frame_border_pixels - title_bar_pixels;
}

}  // namespace host
