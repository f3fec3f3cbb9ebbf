// The update itself, as the window shows it: the engine's steps in order, each outcome mapped
// to its box.

#include <string>

#include "host/application.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/message_box.h"
#include "ui/globals.h"
#include "ui/w_update.h"

namespace ui {
namespace {

// Uses no locale grouping, so 1234567 becomes "1234567".
host::ustring decimal(std::uint64_t value) {
    return host::from_ascii(std::to_string(value));
}

// The address is what precedes "-n:", blanks trimmed; without "-n:" there is none.
host::ustring download_address(host::ustring_view commandline) {
    // host::pos counts from 1 and gives 0 when the marker is absent. For "abc -n:123" it gives 5,
    // so the left 4 characters "abc " trim to "abc". A marker at position 1 leaves nothing.
    const std::size_t p = host::pos(commandline, u"-n:");
    return p == 0 ? host::ustring() : host::trim(host::left(commandline, p - 1));
}

// These texts are shared by more than one of the mappings below.
constexpr host::ustring_view another_update =
    u"Error Actualizando. Otra Actualización está en Curso. Intente mas Tarde";
constexpr host::ustring_view temp_unwritable =
    u"Error Actualizando. No se Puede Escribir en la Carpeta Temporal. Intente mas Tarde";
constexpr host::ustring_view folder_unwritable =
    u"Error Actualizando. No se Puede Escribir en la Carpeta del Sistema. Intente mas Tarde";
constexpr host::ustring_view change_unfinished =
    u"Error Actualizando. No se Pudo Terminar la Actualización Anterior. Cierre el Sistema e "
    u"Intente mas Tarde";

// Every warning uses the same title and exclamation icon.
void warn(host::ustring_view text) {
    host::message_box(u"Aviso", text, host::icon::exclamation);
}

host::ustring_view prepare_text(update::prepare_outcome outcome) {
    switch (outcome) {
        case update::prepare_outcome::taken_by_another:
            return another_update;
        case update::prepare_outcome::temp_unwritable:
            return temp_unwritable;
        case update::prepare_outcome::key_damaged:
            return u"Error Actualizando. La Clave de Firma del Actualizador está Dañada. Intente "
                   u"mas Tarde";
        case update::prepare_outcome::state_damaged:
            return u"Error Actualizando. El Estado de la Instalación está Dañado. Intente mas "
                   u"Tarde";
        // The folder case shares the text returned after the switch.
        case update::prepare_outcome::folder_unwritable:
        case update::prepare_outcome::ready:
            break;
    }
    return folder_unwritable;
}

// The box of a fetch that did not end with the archive; false then.
bool fetched(const update::fetch_result& fetch) {
    switch (fetch.outcome) {
        case update::fetch_result::end::fetched:
            return true;
        case update::fetch_result::end::cancelled:
            // The user closed the window: no update, and nothing left behind.
            return false;
        case update::fetch_result::end::no_room:
            warn(
                u"Error Actualizando. Espacio Insuficiente en la Carpeta Temporal. Intente mas "
                u"Tarde");
            return false;
        case update::fetch_result::end::failed:
            break;
    }
    // The first argument is the box's title, as warn's own call shows. So the Spanish text with
    // the error number becomes the title, and the session's error_text becomes the body.
    host::message_box(
        u"Error Actualizando. Sin Conexión al Servidor. Intente mas Tarde #" + decimal(fetch.error),
        fetch.error_text, host::icon::stop_sign);
    return false;
}

}  // namespace

host::ustring w_update::wf_temp() {
    // Only the first TEMP value is used. An unset or empty TEMP gives an empty name, which is
    // passed on to the session.
    const std::vector<host::ustring> values = host::environment_values(u"TEMP");
    if (!values.empty() && !values.front().empty()) return values.front();
    return {};
}

std::int16_t w_update::wf_recuperar(bool ab_tell) {
    // The session is built only once, by the quiet call from on_open. Later calls reuse it, so a
    // claim already held carries over to the update.
    if (!session_)
        session_ = std::make_unique<update::update_session>(
            is_default, wf_temp(), download_address(gs_archivo), available_version(gs_archivo));
    const update::claim_outcome l_claim = session_->claim();
    if (l_claim == update::claim_outcome::ready) return 1;
    // The quiet call from on_open returns 0 without a box, and the countdown goes on.
    if (!ab_tell) return 0;
    switch (l_claim) {
        case update::claim_outcome::taken_by_another:
            warn(another_update);
            break;
        case update::claim_outcome::cannot_lock:
            warn(folder_unwritable);
            break;
        case update::claim_outcome::unfinished:
        case update::claim_outcome::ready:
            warn(change_unfinished);
            break;
    }
    return 0;
}

std::int16_t w_update::wf_actualizar() {
    // The pointer shows busy before the blocking steps: claim, prepare, fetch, signature and
    // install.
    host::set_busy_pointer();
    // Every run on this installation, whatever its TEMP, meets at the folder's own lock.
    if (wf_recuperar(true) != 1) return 0;
    if (const update::prepare_outcome l_ready = session_->prepare();
        l_ready != update::prepare_outcome::ready) {
        warn(prepare_text(l_ready));
        return 0;
    }
    const update::fetch_result l_fetch = wf_bajar();
    if (!fetched(l_fetch)) return 0;
    // The bar is set to 100 even when it was busy because the length was unknown. The status line
    // becomes the byte count and the seconds taken, which the pattern shows to two decimals, so
    // 3.456 becomes "3.46".
    view().set_progress(u"hpb_1", 100);
    view().set_text(u"st_8", u"Bytes Bajados: " + decimal(l_fetch.bytes) + u" en " +
                                 host::format_number(l_fetch.elapsed, u"#,##0.00") + u" Seg.");
    view().repaint_now();
    // wf_firma has already shown its own box, or the window was closed, so no second box is shown
    // here.
    if (wf_firma() != 1) return 0;
    const std::int16_t li_rc = wf_descomprimir();
    if (li_rc >= 1) {
        // The session is finished only after a successful install.
        session_->finish();
        host::message_box(u"Felicitaciones", u"El Sistema fue Satisfactoriamente Actualizado",
                          host::icon::information);
        return 1;
    }
    // A result of -1 has already shown its box, or ended by cancellation, so only 0 earns the
    // damaged-archive box.
    if (li_rc == 0) warn(u"Error Actualizando. Archivo Dañado. Intente mas Tarde");
    return 0;
}

std::int16_t w_update::wf_descomprimir() {
    host::set_busy_pointer();
    // The install gets the zlib service and the window's grid.
    switch (session_->install(gn_zlib, dw_1())) {
        case update::install_outcome::installed:
            return 1;
        case update::install_outcome::no_room:
            warn(
                u"Error Actualizando. Espacio Insuficiente en la Carpeta del Sistema. Intente "
                u"mas Tarde");
            // A result of -1 marks outcomes whose box is already shown or not wanted, which keeps
            // wf_actualizar from adding the damaged-archive box.
            return -1;
        case update::install_outcome::unfinished:
            warn(change_unfinished);
            return -1;
        case update::install_outcome::cancelled:
            return -1;
        case update::install_outcome::damaged:
            break;
    }
    return 0;
}

}  // namespace ui
