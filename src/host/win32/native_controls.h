#pragma once
// No code but the Win32 backend should include this. How a control of a descriptor table
// becomes a native child window: its window class and styles, its font, its colours.

#include <windows.h>

#include "host/win32/gdi_objects.h"
#include "host/window.h"

namespace host::win32 {

// Creates `control` as a child of `parent` with the command id `id`, at its place scaled to
// pixels, with its font (kept in `font`, which must outlive the control). Null on failure.
HWND create_native_control(HWND parent, const control_descriptor& control, int id,
                           unique_font& font);

unique_font create_font(const font_spec& font);

// A colour of a descriptor as RGB: `fallback` where the toolkit's default applies.
COLORREF resolve(const colour& value, COLORREF fallback);

}  // namespace host::win32
