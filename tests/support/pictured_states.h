#pragma once
// The states of the update window that the README's pictures show, for every GUI backend's
// picture tests.

#include <string>

#include "host/window.h"

namespace test_support {

// The countdown at `seconds`, with both versions.
inline void show_countdown(host::window_view& view, int seconds) {
    view.set_text(u"em_1", u"2.4");
    view.set_text(u"em_2", u"2.5");
    view.set_text(u"cb_1", u"Actualizar (" + host::from_ascii(std::to_string(seconds)) + u") Seg.");
}

// A download at 45 % of a known length, started with 17 seconds left.
inline void show_download(host::window_view& view) {
    show_countdown(view, 17);
    view.set_visible(u"st_8", true);
    view.set_text(u"st_8", u"Actualizando. Por Favor Espere 45% (12,3 de 27,4 MB)");
    view.set_visible(u"hpb_1", true);
    view.set_progress(u"hpb_1", 45);
}

}  // namespace test_support
