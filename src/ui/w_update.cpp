#include "ui/w_update.h"

#include "host/application.h"
#include "host/backend.h"
#include "host/environment.h"
#include "ui/globals.h"

namespace ui {

host::ustring available_version(host::ustring_view commandline) {
    // A missing marker counts as position 0, so the text is then taken from position 3.
    return host::mid(commandline, host::pos(commandline, u"-n:") + 3, 3);
}

w_update::w_update() = default;
w_update::~w_update() = default;

void w_update::open() {
    view_ = host::current_backend().create_window(descriptor(), *this);
    on_open();
}

void w_update::on_open() {
    il_cont = 60;
    is_default = host::current_directory();
    const host::ustring& s = gs_archivo;
    view_->set_text(u"em_2", available_version(s));
    view_->set_text(u"em_1", host::mid(s, host::pos(s, u"-v:") + 3));
    // Before the countdown: an interrupted update is finished even when this one never runs
    // or its download fails.
    wf_recuperar(false);
    view_->set_timer(1);
}

void w_update::on_timer() {
    --il_cont;
    view_->set_text(u"cb_1",
                    u"Actualizar (" + host::from_ascii(std::to_string(il_cont)) + u") Seg.");
    if (il_cont < 1) on_clicked(u"cb_1");
}

void w_update::on_clicked(host::ustring_view control) {
    if (control == u"cb_2") {
        host::end_program(1);
        return;
    }
    // The update runs once: a click that was queued while it ran finds the program ending.
    if (control != u"cb_1" || updating_) return;
    updating_ = true;
    view_->set_timer(0);
    view_->set_visible(u"st_8", true);
    // The status line must be on screen before the update blocks the window.
    view_->repaint_now();
    host::end_program(wf_actualizar() == 1 ? 0 : 1);
}

}  // namespace ui
