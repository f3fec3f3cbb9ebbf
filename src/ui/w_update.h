#pragma once
// The update window: shows the installed and the available version, counts down on
// "Actualizar" and then runs the update. Its operations are split by concern:
//   w_update_layout.cpp     the descriptor table (controls, geometry, texts, fonts, colours)
//   w_update.cpp            open, timer and clicked events
//   w_update_procedure.cpp  wf_temp, wf_actualizar, wf_descomprimir
//   w_update_shell.cpp      wf_ejecutar

#include <cstdint>
#include <memory>

#include "host/window.h"
#include "process/n_runandwait.h"

namespace ui {

// The vendor's web page, shown and opened by the window's link.
inline constexpr std::u16string_view vendor_web_address = u"https://www.zorlumo.com";

class w_update : public host::window_events {
public:
    w_update();
    ~w_update() override;

    // The window's descriptor table (controls in creation order).
    static const host::window_descriptor& descriptor();

    // Builds the window through the installed backend and raises its open event.
    void open();

    void on_open() override;
    void on_timer() override;
    void on_clicked(host::ustring_view control) override;

    host::ustring wf_temp();
    std::int16_t wf_actualizar();
    std::int16_t wf_descomprimir(host::ustring_view archivo);
    std::int16_t wf_ejecutar(host::ustring_view comando);

    host::window_view& view() { return *view_; }
    host::table& dw_1() { return view_->table(u"dw_1"); }

    std::int32_t il_cont = 0;
    host::ustring is_default;
    process::n_runandwait in_rwait;  // the window's launcher; the update itself does not use it

private:
    std::unique_ptr<host::window_view> view_;
    bool updating_ = false;
};

}  // namespace ui
