#pragma once
// The update window: shows the installed and the available version, counts down on
// "Actualizar" and then runs the update. Its operations are split by concern:
//   w_update_layout.cpp     the descriptor table (controls, geometry, texts, fonts, colours)
//   w_update.cpp            open, timer and clicked events
//   w_update_procedure.cpp  wf_temp, wf_recuperar, wf_actualizar, wf_descomprimir
//   w_update_download.cpp   wf_bajar and the progress it shows
//   w_update_signature.cpp  wf_firma
//   w_update_shell.cpp      wf_ejecutar
// The update itself is the engine's (update::update_session); these show its steps and map
// each outcome to its box.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/window.h"
#include "process/n_runandwait.h"
#include "ui/download_progress.h"
#include "update/update_session.h"

namespace ui {

// The vendor's web page, shown and opened by the window's link.
inline constexpr std::u16string_view vendor_web_address = u"https://www.zorlumo.com";

// The available version as the window shows it: the 3 characters after the first "-n:" of
// the command line (from its third character on when there is none).
host::ustring available_version(host::ustring_view commandline);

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
    // Shows the progress the download posts (download_progress_message).
    void on_message(std::uint32_t message, std::uintptr_t word, std::intptr_t long_param) override;

    host::ustring wf_temp();
    // Claims the installation folder for this run: locked, and what an interrupted update
    // left there finished. 1 when the folder is ready for an update; 0 after the box that says
    // why not. Without `ab_tell` no box is shown (the window's start tries once quietly).
    std::int16_t wf_recuperar(bool ab_tell);
    std::int16_t wf_actualizar();
    // The session's fetch on a worker thread while the window answers, showing the progress;
    // a close of the window stops it.
    update::fetch_result wf_bajar();
    // The session's verdict on the signature, on a worker thread while the window answers. 1
    // when the update may go ahead; 0 after a box that says why not; -1 when the window was
    // closed meanwhile (no box).
    std::int16_t wf_firma();
    // The session's install into the working folder. 1 when extracted; 0 when the archive
    // cannot be opened or an entry failed; -1 when the working folder lacks room for the
    // entries or the change could not be finished (after its own box; nothing was changed
    // then, or the next start finishes it).
    std::int16_t wf_descomprimir();
    std::int16_t wf_ejecutar(host::ustring_view comando);

    host::window_view& view() { return *view_; }
    host::table& dw_1() { return view_->table(u"dw_1"); }

    std::int32_t il_cont = 0;
    host::ustring is_default;
    process::n_runandwait in_rwait;  // the window's launcher; the update itself does not use it

  private:
    std::unique_ptr<host::window_view> view_;
    // The update of this installation, from the window's start to the program's end: its
    // claim on the folder is held once taken.
    std::unique_ptr<update::update_session> session_;
    bool updating_ = false;
    once_a_second status_clock_;  // paces the status line while downloading
};

}  // namespace ui
