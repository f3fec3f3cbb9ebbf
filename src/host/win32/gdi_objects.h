#pragma once
// No code but the Win32 backend should include this. Owners of the GDI objects a window makes
// for its controls (fonts, brushes): each is deleted with the window that made it.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace host::win32 {

struct gdi_deleter {
    void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};

using unique_font = std::unique_ptr<std::remove_pointer_t<HFONT>, gdi_deleter>;
using unique_brush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, gdi_deleter>;

}  // namespace host::win32
