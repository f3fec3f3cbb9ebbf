#pragma once
// The update window: shows the installed and the available version, counts down on
// "Actualizar" and then runs the update. Its operations are split by concern:
//   w_update_layout.cpp     the descriptor table (controls, geometry, texts, fonts, colours)
//   w_update.cpp            open, timer and clicked events
//   w_update_procedure.cpp  wf_temp, wf_actualizar, wf_descomprimir
//   w_update_download.cpp   wf_bajar and the progress it shows
//   w_update_fetch.cpp      fetch_archive: resumed, delta or whole
//   w_update_signature.cpp  wf_firma
//   w_update_shell.cpp      wf_ejecutar

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "archive/staged_extraction.h"
#include "host/window.h"
#include "http/n_winhttp.h"
#include "process/n_runandwait.h"
#include "signature/public_key.h"
#include "signature/verification.h"
#include "ui/download_progress.h"
#include "ui/partial_download.h"
#include "transaction/folder_transaction.h"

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

    // How a download ended: the bytes written (0 on failure), and whether it was stopped
    // because the window was closed or because the temporary folder lacks room for it.
    struct download_end {
        std::uint64_t bytes = 0;
        bool closed = false;
        bool no_room = false;
    };

    host::ustring wf_temp();
    // Locks the extraction folder for this run and finishes what an interrupted update left
    // there. 1 when the folder is ready for an update; 0 after the box that says why not.
    // Without `ab_tell` no box is shown (the window's start tries once quietly).
    std::int16_t wf_recuperar(bool ab_tell);
    std::int16_t wf_actualizar();
    // Downloads `as_url` into the open file `ai_file` on a worker thread while the window
    // answers, showing the progress; `as_temp` is the folder that holds the file.
    // Runs `a_download` (the transfer into the archive's file, given the progress and cancel
    // it reports to and obeys; the archive's length when it ends well, else 0) on a worker
    // thread while the window answers, showing the progress; `as_temp` is the folder that holds
    // the file.
    using download_job = std::function<std::uint64_t(const http::download_options&)>;
    download_end wf_bajar(const download_job& a_download, host::ustring_view as_temp);
    // Fetches the signature of the archive at `as_url` (the address + ".minisig") and checks
    // the saved archive, open as `ai_archivo`, against it with `astr_key`, on a worker thread
    // while the window answers; then that the signed timestamp is not older than
    // `aul_installed` (the installation's newest, none without one) and that every signed
    // version is the one the window shows. 1 when the update may go ahead, its signed
    // timestamp in `aul_signed`; 0 after a box that says why not; -1 when the window was closed
    // meanwhile (no box).
    std::int16_t wf_firma(host::ustring_view as_url, int ai_archivo,
                          const signature::public_key& astr_key,
                          std::optional<std::uint64_t> aul_installed, std::uint64_t& aul_signed);
    // Extracts the saved archive, open as `ai_archivo` (the very file that was downloaded and
    // checked), and writes the `astr_added` files in the same change. 1 when extracted; 0 when
    // the archive cannot be opened or an entry failed; -1 when the working folder lacks room
    // for the entries or the change could not be finished (after its own box; nothing was
    // changed then, or the next start finishes it).
    std::int16_t wf_descomprimir(int ai_archivo,
                                 const std::vector<archive::added_file>& astr_added = {});
    std::int16_t wf_ejecutar(host::ustring_view comando);

    host::window_view& view() { return *view_; }
    host::table& dw_1() { return view_->table(u"dw_1"); }

    std::int32_t il_cont = 0;
    host::ustring is_default;
    process::n_runandwait in_rwait;  // the window's launcher; the update itself does not use it

  private:
    // The archive of `as_url` fetched into the open file `ai_file`: a partial download of an
    // earlier run resumed; else, with a previous archive of the installation, only what changed,
    // checked quietly (structure, and signature with `astr_key` when there is one: its result
    // in `astr_signature`); else, or when that does not hold, the whole archive once.
    download_end fetch_archive(http::n_winhttp& an_http, host::ustring_view as_url, int ai_file,
                               host::ustring_view as_temp,
                               const std::optional<partial_download>& astr_partial,
                               const signature::public_key* astr_key,
                               std::optional<signature::signature_result>& astr_signature);
    // The signature of the archive at `as_url` fetched and checked against the archive open as
    // `ai_archivo` on a worker thread while the window answers; nullopt when the window was
    // closed meanwhile.
    std::optional<signature::signature_result> check_signature(
        host::ustring_view as_url, int ai_archivo, const signature::public_key& astr_key);
    // wf_firma's judgement of a checked signature: a box and 0 when it does not let the update
    // go ahead.
    std::int16_t judge_signature(const signature::signature_result& astr_result,
                                 std::optional<std::uint64_t> aul_installed,
                                 std::uint64_t& aul_signed);

    std::unique_ptr<host::window_view> view_;
    // Held from the window's start to the program's end once taken with the folder recovered.
    std::unique_ptr<transaction::folder_claim> installation_claim_;
    bool updating_ = false;
    once_a_second status_clock_;  // paces the status line while downloading
};

}  // namespace ui
