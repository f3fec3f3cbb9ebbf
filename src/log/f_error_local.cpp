#include "log/f_error_local.h"

#include "host/conversions.h"
#include "host/file.h"
#include "host/message_box.h"

std::int16_t f_error_local(host::ustring_view asunto, host::ustring_view ventana,
                           host::ustring_view evento) {
    // Fields are written as given: a "|" inside an argument shifts the fields after it.
    const host::ustring line = u"DBERROR|0|" + host::ustring(asunto) + u"|" +
                               host::ustring(ventana) + u"|" + host::ustring(evento) + u"||" +
                               host::date_time_to_text(host::now());
    // Other writers are locked out while the line goes in; readers never are.
    const int file =
        host::file_open(u"zorerror.log", host::file_mode::line, host::file_access::write,
                        host::file_lock::lock_write, host::file_write_mode::append);
    if (file > 0) {
        host::file_write_line(file, line);
        host::file_close(file);
    }
    host::message_box(u"ZORLumo Updater", asunto, host::icon::exclamation);
    return 1;
}
