// The update itself: download the archive, save it in the temporary folder, list it into the
// work table and extract every entry flat into the extraction folder, all or nothing.

#include <string>

#include "app/drovak.h"
#include "archive/staged_extraction.h"
#include "host/application.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/file.h"
#include "host/message_box.h"
#include "http/n_winhttp.h"
#include "ui/w_update.h"

namespace ui {
namespace {

host::ustring decimal(std::uint64_t value) {
    return host::from_ascii(std::to_string(value));
}

// The address is what precedes "-n:", blanks trimmed; without "-n:" there is none.
host::ustring download_address(host::ustring_view commandline) {
    const std::size_t p = host::pos(commandline, u"-n:");
    return p == 0 ? host::ustring() : host::trim(host::left(commandline, p - 1));
}

// Saves the archive as a new file only the user can read. A file that cannot be created
// afresh (a leftover that would not go away, a planted link) is never used instead.
bool save_archive(host::ustring_view pathname, const host::blob& data) {
    const int file = host::file_create_private(pathname);
    if (file < 1) return false;
    const bool written = host::file_write(file, data) == static_cast<long>(data.size());
    return host::file_close(file) == 1 && written;
}

}  // namespace

host::ustring w_update::wf_temp() {
    const std::vector<host::ustring> values = host::environment_values(u"TEMP");
    if (!values.empty() && !values.front().empty()) return values.front();
    return {};
}

std::int16_t w_update::wf_actualizar() {
    host::set_busy_pointer();
    const host::ustring ls_pathname = wf_temp() + u"\\actualizacion.zip";
    host::file_delete(ls_pathname);

    http::n_winhttp ln_http;
    host::blob lblob_data;
    const std::uint32_t lul_length = ln_http.geturl(download_address(gs_archivo), lblob_data);
    if (lul_length == 0) {
        host::message_box(u"Error Actualizando. Sin Conexión al Servidor. Intente mas Tarde #" +
                              decimal(ln_http.lasterrornum),
                          ln_http.lasterrortext, host::icon::stop_sign);
        return 0;
    }
    if (lblob_data.is_null()) {
        host::message_box(u"Aviso",
                          u"Error Actualizando. No Disponible la Actualización. Intente mas Tarde",
                          host::icon::exclamation);
        return 0;
    }
    view().set_text(u"st_8", u"Bytes Bajados: " + decimal(lblob_data.size()) + u" en " +
                                 host::format_number(ln_http.elapsed, u"#,##0.00") + u" Seg.");
    view().repaint_now();

    const bool saved = save_archive(ls_pathname, lblob_data);
    lblob_data = host::blob();  // the archive is on disk now; its memory is not needed again
    if (saved && wf_descomprimir(ls_pathname) >= 1) {
        host::file_delete(ls_pathname);
        host::message_box(u"Felicitaciones", u"El Sistema fue Satisfactoriamente Actualizado",
                          host::icon::information);
        return 1;
    }
    host::message_box(u"Aviso", u"Error Actualizando. Archivo Dañado. Intente mas Tarde",
                      host::icon::exclamation);
    return 0;
}

std::int16_t w_update::wf_descomprimir(host::ustring_view archivo) {
    host::set_busy_pointer();
    // Checked, listed into the work table and extracted all or nothing: any error on the way
    // leaves the extraction folder as it was and the update unreported as a success.
    return archive::extract_archive(gn_zlib, archivo, dw_1(), is_default) ? 1 : 0;
}

}  // namespace ui
