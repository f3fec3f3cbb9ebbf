#include "host/win32/native_controls.h"

#include <commctrl.h>

#include "host/layout_scale.h"
#include "host/wide_text_win32.h"

namespace host::win32 {
namespace {

struct native_class {
    const wchar_t* name;
    DWORD style;
    DWORD extended_style;
};

// A text stays on its one line, cut at the control's edge, as a label of the Qt backend does;
// only left-aligned statics can be kept from wrapping.
DWORD static_alignment(alignment align) {
    switch (align) {
        case alignment::center:
            return SS_CENTER;
        case alignment::right:
            return SS_RIGHT;
        case alignment::left:
            break;
    }
    return SS_LEFTNOWORDWRAP;
}

DWORD edit_alignment(alignment align) {
    switch (align) {
        case alignment::center:
            return ES_CENTER;
        case alignment::right:
            return ES_RIGHT;
        case alignment::left:
            break;
    }
    return ES_LEFT;
}

// Every control clips its siblings, so that the order of the window's children decides what
// is seen where two overlap (the logo texts over their coloured blocks).
native_class class_of(const control_descriptor& control) {
    const DWORD child = WS_CHILD | WS_CLIPSIBLINGS | (control.visible ? WS_VISIBLE : 0);
    const DWORD sunken = control.border ? WS_EX_CLIENTEDGE : 0;
    switch (control.kind) {
        case control_kind::static_text:
            return {L"STATIC",
                    child | SS_NOPREFIX | static_alignment(control.align) |
                        (control.border ? SS_SUNKEN : 0),
                    0};
        case control_kind::hyperlink:
            // SS_NOTIFY: the static tells its parent of a click, which opens the address.
            return {L"STATIC", child | SS_NOPREFIX | SS_NOTIFY | static_alignment(control.align),
                    0};
        case control_kind::push_button:
            return {
                L"BUTTON",
                child | WS_TABSTOP | (control.default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                0};
        case control_kind::single_line_edit:
            return {L"EDIT",
                    child | WS_TABSTOP | ES_AUTOHSCROLL | edit_alignment(control.align) |
                        (control.read_only ? ES_READONLY : 0),
                    sunken};
        case control_kind::group_box:
            return {L"BUTTON", child | BS_GROUPBOX, 0};
        case control_kind::progress_bar:
            return {PROGRESS_CLASSW, child, 0};
        case control_kind::grid:
            // Owner data: the list view asks for each cell it shows; the rows stay in the table.
            return {WC_LISTVIEWW,
                    child | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | LVS_REPORT | LVS_OWNERDATA,
                    sunken};
    }
    return {L"STATIC", child, 0};
}

}  // namespace

HWND create_native_control(HWND parent, const control_descriptor& control, int id,
                           unique_font& font) {
    const native_class native = class_of(control);
    const HWND created = ::CreateWindowExW(
        native.extended_style, native.name, wide(control.text), native.style, to_pixels(control.x),
        to_pixels(control.y), to_pixels(control.width), to_pixels(control.height), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    if (!created) return nullptr;
    font = create_font(control.font);
    ::SendMessageW(created, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
    if (control.kind == control_kind::progress_bar) ::SendMessageW(created, PBM_SETRANGE32, 0, 100);
    return created;
}

unique_font create_font(const font_spec& font) {
    // A negative height asks for the character height without the internal leading: the
    // pixel size of the layout's rule, as the Qt backend sets it. Smoothing as the user chose.
    return unique_font(::CreateFontW(-font_pixels(font.points), 0, 0, 0, font.weight, FALSE,
                                     font.underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET,
                                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                     DEFAULT_PITCH | FF_SWISS, wide(font.face)));
}

COLORREF resolve(const colour& value, COLORREF fallback) {
    switch (value.kind) {
        case colour::role::fixed:
            return RGB(value.value.r, value.value.g, value.value.b);
        case colour::role::window_text:
            return ::GetSysColor(COLOR_WINDOWTEXT);
        case colour::role::link:
            return ::GetSysColor(COLOR_HOTLIGHT);
        case colour::role::toolkit_default:
            break;
    }
    return fallback;
}

}  // namespace host::win32
