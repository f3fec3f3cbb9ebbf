// The update itself: make sure it can run, download the archive into the temporary folder,
// list it into the work table and extract every entry flat into the extraction folder, all or
// nothing.

#include <string>

#include "app/drovak.h"
#include "archive/staged_extraction.h"
#include "host/application.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/file.h"
#include "host/message_box.h"
#include "http/n_winhttp.h"
#include "signature/updater_key.h"
#include "ui/installation_state.h"
#include "ui/partial_download.h"
#include "ui/previous_archive.h"
#include "ui/update_checks.h"
#include "ui/w_update.h"

namespace ui {
namespace {

constexpr std::uint32_t error_disk_full = 112;

host::ustring decimal(std::uint64_t value) {
    return host::from_ascii(std::to_string(value));
}

// The address is what precedes "-n:", blanks trimmed; without "-n:" there is none.
host::ustring download_address(host::ustring_view commandline) {
    const std::size_t p = host::pos(commandline, u"-n:");
    return p == 0 ? host::ustring() : host::trim(host::left(commandline, p - 1));
}

constexpr host::ustring_view temp_unwritable =
    u"Error Actualizando. No se Puede Escribir en la Carpeta Temporal. Intente mas Tarde";

constexpr host::ustring_view folder_unwritable =
    u"Error Actualizando. No se Puede Escribir en la Carpeta del Sistema. Intente mas Tarde";
constexpr host::ustring_view change_unfinished =
    u"Error Actualizando. No se Pudo Terminar la Actualización Anterior. Cierre el Sistema e "
    u"Intente mas Tarde";

void warn(host::ustring_view text) {
    host::message_box(u"Aviso", text, host::icon::exclamation);
}

}  // namespace

host::ustring w_update::wf_temp() {
    const std::vector<host::ustring> values = host::environment_values(u"TEMP");
    if (!values.empty() && !values.front().empty()) return values.front();
    return {};
}

std::int16_t w_update::wf_recuperar(bool ab_tell) {
    using transaction::claim_state;
    claim_state l_state =
        installation_claim_ ? installation_claim_->retry() : claim_state::cannot_lock;
    if (l_state == claim_state::taken_by_another || l_state == claim_state::cannot_lock) {
        installation_claim_.reset();
        installation_claim_ = std::make_unique<transaction::folder_claim>(is_default);
        l_state = installation_claim_->state();
    }
    switch (l_state) {
        case claim_state::held:
            return 1;
        case claim_state::taken_by_another:
            if (ab_tell)
                warn(u"Error Actualizando. Otra Actualización está en Curso. Intente mas Tarde");
            break;
        case claim_state::cannot_lock:
            if (ab_tell) warn(folder_unwritable);
            break;
        case claim_state::unfinished:
            if (ab_tell) warn(change_unfinished);
            break;
    }
    return 0;
}

std::int16_t w_update::wf_actualizar() {
    host::set_busy_pointer();
    // Every run on this installation, whatever its TEMP, meets at the folder's own lock.
    if (wf_recuperar(true) != 1) return 0;
    const host::ustring ls_temp = wf_temp();
    const host::ustring ls_pathname = ls_temp + u"\\actualizacion.zip";
    // Taken before anything in the temporary folder is touched: a second run must not delete
    // the archive that the first one is still writing.
    const transaction::lock_file l_lock(ls_temp + u"\\actualizacion.lock");
    if (l_lock.result() == host::lock_state::taken_by_another) {
        warn(u"Error Actualizando. Otra Actualización está en Curso. Intente mas Tarde");
        return 0;
    }
    if (l_lock.result() != host::lock_state::held) {
        warn(temp_unwritable);
        return 0;
    }
    // With a key, only a signed update is taken; a key that is there but bad refuses them all.
    const signature::updater_key_result lstr_key = signature::updater_key();
    if (lstr_key.status != signature::key_status::found &&
        lstr_key.status != signature::key_status::absent) {
        warn(
            u"Error Actualizando. La Clave de Firma del Actualizador está Dañada. Intente mas "
            u"Tarde");
        return 0;
    }
    // The newest signed update the installation has had; a record of it that is there but
    // damaged is never taken for none, or any older update could be put back.
    const installation_state lstr_state = read_installation_state(is_default);
    if (lstr_key.status == signature::key_status::found &&
        lstr_state.reading == state_reading::damaged) {
        warn(u"Error Actualizando. El Estado de la Instalación está Dañado. Intente mas Tarde");
        return 0;
    }
    if (!folder_is_writable(is_default)) {
        warn(folder_unwritable);
        return 0;
    }
    // A download that broke off in an earlier run goes on; otherwise the archive is a new file
    // only the user can read, and a name that cannot be had afresh (a leftover that would not
    // go away, a planted link) is never used instead.
    const host::ustring ls_url = download_address(gs_archivo);
    const std::optional<partial_download> lstr_partial = take_partial_download(ls_pathname, ls_url);
    const int li_file = lstr_partial ? lstr_partial->file : host::file_create_private(ls_pathname);
    if (li_file < 1) {
        warn(temp_unwritable);
        return 0;
    }

    // The one open file of the archive: the download writes it, and the signature check, the
    // structure check, the listing and the extraction read it. Its name is never used again
    // but to delete it, so whatever another program puts under that name is never taken.
    http::n_winhttp ln_http;
    std::optional<signature::signature_result> lstr_signature;
    const download_end l_end = fetch_archive(
        ln_http, ls_url, li_file, ls_temp, lstr_partial,
        lstr_key.status == signature::key_status::found ? &lstr_key.key : nullptr, lstr_signature);
    const auto discard = [&] {
        host::file_close(li_file);
        host::file_delete(ls_pathname);
    };
    if (l_end.closed) {
        // The user closed the window: no update, and nothing left behind.
        discard();
        return 0;
    }
    if (l_end.no_room || (l_end.bytes == 0 && ln_http.lasterrornum == error_disk_full)) {
        discard();
        warn(u"Error Actualizando. Espacio Insuficiente en la Carpeta Temporal. Intente mas Tarde");
        return 0;
    }
    if (l_end.bytes == 0) {
        // What arrived of an archive the server can send the rest of is kept for the next run.
        const http::resource_facts& lstr_resource = ln_http.lastresource;
        if (lstr_resource.ranges && !lstr_resource.validator.empty() &&
            host::file_size(li_file) > 0) {
            host::file_close(li_file);
            keep_partial_download(ls_pathname, ls_url, lstr_resource.validator);
        } else {
            discard();
        }
        host::message_box(u"Error Actualizando. Sin Conexión al Servidor. Intente mas Tarde #" +
                              decimal(ln_http.lasterrornum),
                          ln_http.lasterrortext, host::icon::stop_sign);
        return 0;
    }
    view().set_progress(u"hpb_1", 100);
    view().set_text(u"st_8", u"Bytes Bajados: " + decimal(l_end.bytes) + u" en " +
                                 host::format_number(ln_http.elapsed, u"#,##0.00") + u" Seg.");
    view().repaint_now();

    // A signed update takes the installation's state along, in the same change as its files.
    std::vector<archive::added_file> lstr_added;
    if (lstr_key.status == signature::key_status::found) {
        std::uint64_t lul_signed = 0;
        const std::optional<std::uint64_t> lul_installed = lstr_state.reading == state_reading::read
                                                               ? std::optional(lstr_state.timestamp)
                                                               : std::nullopt;
        // An assembled archive's signature was checked already, before it was taken.
        const std::int16_t li_signed =
            lstr_signature ? judge_signature(*lstr_signature, lul_installed, lul_signed)
                           : wf_firma(ls_url, li_file, lstr_key.key, lul_installed, lul_signed);
        if (li_signed != 1) {
            // Not signed as it must be (or the window was closed): nothing of it is kept.
            discard();
            return 0;
        }
        lstr_added.push_back(
            {host::ustring(transaction::state_file_name), installation_state_content(lul_signed)});
    }
    const std::int16_t li_rc = wf_descomprimir(li_file, lstr_added);
    // The next update fetches only what changed since this archive.
    if (li_rc >= 1) keep_previous_archive(li_file, is_default);
    host::file_close(li_file);
    if (li_rc >= 1) {
        host::file_delete(ls_pathname);
        host::message_box(u"Felicitaciones", u"El Sistema fue Satisfactoriamente Actualizado",
                          host::icon::information);
        return 1;
    }
    if (li_rc == 0) warn(u"Error Actualizando. Archivo Dañado. Intente mas Tarde");
    return 0;
}

std::int16_t w_update::wf_descomprimir(int ai_archivo,
                                       const std::vector<archive::added_file>& astr_added) {
    host::set_busy_pointer();
    bool l_room = true;
    // Every entry must fit in the working folder before the first is written.
    const auto l_fits = [&](const host::table&, std::span<const std::uint64_t> sizes) {
        l_room = has_room(is_default, room_for_entries(sizes));
        if (!l_room)
            warn(
                u"Error Actualizando. Espacio Insuficiente en la Carpeta del Sistema. Intente "
                u"mas Tarde");
        return l_room;
    };
    // Checked, listed into the work table and extracted all or nothing: any error on the way
    // leaves the extraction folder as it was and the update unreported as a success.
    switch (archive::extract_archive(gn_zlib, ai_archivo, dw_1(), is_default, l_fits, astr_added)) {
        case archive::extraction_outcome::extracted:
            return 1;
        case archive::extraction_outcome::unfinished:
            warn(change_unfinished);
            return -1;
        case archive::extraction_outcome::failed:
            break;
    }
    return l_room ? 0 : -1;
}

}  // namespace ui
