// The update window's descriptor table: every control in creation order, in layout units.
// Later controls lie above earlier ones; "kept in front" lifts the two logo texts above the
// coloured blocks created after them. The progress bar comes last, after the window's original
// controls: it shows the download under the status line, inside the "Detalles" frame.
#include "archive/d_zipdirectory.h"
#include "ui/w_update.h"

namespace ui {
namespace {

using host::alignment;
using host::colour;
using host::control_kind;

// These fixed RGB colours paint the blocks and text. The role colours follow the system's
// window-text and link colours, and a default colour leaves the toolkit's own.
const colour navy = colour::fixed_rgb(0, 0, 128);
const colour dark_green = colour::fixed_rgb(0, 128, 0);
const colour white = colour::fixed_rgb(255, 255, 255);
const colour blue = colour::fixed_rgb(0, 0, 255);
const colour window_text{colour::role::window_text, {}};
const colour link{colour::role::link, {}};
const colour toolkit_default{};

// Every control uses Tahoma, and only the link is underlined.
host::font_spec font(int points, int weight, bool underline = false) {
    return {u"Tahoma", points, weight, underline};
}

// Fills the fields that every control has. Optional ones, such as border, visibility, alignment,
// read-only, default button and columns, are set afterwards on the returned copy.
host::control_descriptor control(control_kind kind, std::u16string name, int x, int y, int width,
                                 int height, std::u16string text, host::font_spec font_spec,
                                 colour text_colour, colour background) {
    host::control_descriptor d;
    d.kind = kind;
    d.name = std::move(name);
    d.x = x;
    d.y = y;
    d.width = width;
    d.height = height;
    d.text = std::move(text);
    d.font = std::move(font_spec);
    d.text_colour = text_colour;
    d.background = background;
    return d;
}

host::window_descriptor make_descriptor() {
    host::window_descriptor w;
    // These are in the same layout units as the control positions below.
    w.width = 2030;
    w.height = 956;
    w.background = white;

    // The grid starts at y 940 and is 724 high, so it runs past the window's height of 956. Its
    // columns come from archive::d_zipdirectory, and it reaches the install through
    // w_update::dw_1.
    auto dw_1 = control(control_kind::grid, u"dw_1", 0, 940, 1989, 724, u"", font(10, 400),
                        toolkit_default, toolkit_default);
    dw_1.border = true;
    dw_1.columns = &archive::d_zipdirectory();

    auto st_8 = control(control_kind::static_text, u"st_8", 27, 424, 1938, 80,
                        u"Actualizando. Por Favor Espere ", font(10, 700), blue, white);
    // Hidden until on_clicked shows it. The download then replaces its text with status lines.
    st_8.visible = false;
    st_8.align = alignment::center;

    auto cb_2 = control(control_kind::push_button, u"cb_2", 928, 700, 402, 112, u"none",
                        font(10, 400), toolkit_default, toolkit_default);
    // Hidden from the start. A click on it ends the program with code 1.
    cb_2.visible = false;

    auto st_3 = control(control_kind::static_text, u"st_3", 841, 104, 1106, 64,
                        u"Actualizador Autómatico del Sistema", font(10, 700), window_text, white);

    auto st_5 = control(control_kind::static_text, u"st_5", 334, 72, 261, 128, u"Lumo",
                        font(18, 700), toolkit_default, dark_green);
    // st_5 spans x 334 to 595 and y 72 to 200, which lies wholly inside st_7's block at x 325 to
    // 750 and y 48 to 216. It must therefore stay in front of that block.
    st_5.kept_in_front = true;

    // st_6 ends at x 324 and st_7 starts at 325, so these two empty blocks meet edge to edge as
    // one navy and green band.
    auto st_7 = control(control_kind::static_text, u"st_7", 325, 48, 425, 168, u"", font(14, 700),
                        toolkit_default, dark_green);

    // "ZOR" is right-aligned so that it meets "Lumo" across the colour boundary.
    auto st_4 = control(control_kind::static_text, u"st_4", 50, 80, 270, 108, u"ZOR", font(16, 700),
                        white, navy);
    st_4.kept_in_front = true;
    // st_4 ends at x 320, and its right alignment puts the text just short of the blocks' boundary
    // at 324/325.
    st_4.align = alignment::right;

    auto st_6 = control(control_kind::static_text, u"st_6", 27, 48, 297, 168, u"", font(14, 700),
                        white, navy);

    auto em_2 = control(control_kind::single_line_edit, u"em_2", 873, 532, 549, 112, u"",
                        font(10, 400), window_text, toolkit_default);
    // on_open fills this with the available version. Unlike em_1, it is not read-only.
    em_2.border = true;
    em_2.align = alignment::center;

    auto em_1 = control(control_kind::single_line_edit, u"em_1", 878, 288, 549, 112, u"",
                        font(10, 400), window_text, toolkit_default);
    // on_open fills this with the command-line text after "-v:".
    em_1.border = true;
    em_1.read_only = true;
    em_1.align = alignment::center;

    auto cb_1 = control(control_kind::push_button, u"cb_1", 1349, 700, 635, 112, u"Actualizar",
                        font(10, 400), toolkit_default, toolkit_default);
    // As the default button it answers Enter. on_timer relabels it with the countdown and clicks
    // it when the count reaches zero.
    cb_1.default_button = true;

    // The shown text is the same constant as the vendor address.
    auto shl_1 = control(control_kind::hyperlink, u"shl_1", 27, 704, 594, 64,
                         std::u16string(vendor_web_address), font(10, 400, true), link, white);

    auto st_2 = control(control_kind::static_text, u"st_2", 347, 564, 471, 64, u"Versión Nueva",
                        font(10, 700), window_text, white);
    auto st_1 = control(control_kind::static_text, u"st_1", 347, 300, 480, 64, u"Versión Actual",
                        font(10, 700), window_text, white);
    // The frame spans y 220 to 676, enclosing the first version row at 288, the status line at 424
    // and the second version row at 532.
    auto gb_1 = control(control_kind::group_box, u"gb_1", 9, 220, 1975, 456, u"Detalles",
                        font(10, 400), window_text, white);

    // Centred under the status text, in the gap above the second version row.
    auto hpb_1 = control(control_kind::progress_bar, u"hpb_1", 496, 488, 1000, 36, u"",
                         font(10, 400), toolkit_default, toolkit_default);
    // Hidden until wf_bajar shows it. Its centre, 496 + 1000/2 = 996, matches st_8's centre, 27 +
    // 1938/2 = 996.
    hpb_1.visible = false;

    // This order is the creation order, and later controls lie above earlier ones, so hpb_1 sits
    // above the gb_1 frame.
    w.controls = {dw_1, st_8, cb_2, st_3,  st_5, st_7, st_4, st_6,
                  em_2, em_1, cb_1, shl_1, st_2, st_1, gb_1, hpb_1};
    return w;
}

}  // namespace

const host::window_descriptor& w_update::descriptor() {
    // The local static is built once, on the first call, and C++ initialises it exactly once even
    // when callers race.
    static const host::window_descriptor table = make_descriptor();
    return table;
}

}  // namespace ui
