/*
 * Names the application, then on_open refuses an empty command line with a stop-sign box and
 * status 1, or keeps it in gs_archivo, opens the update window and returns the event loop's
 * status.
 */
#include "app/drovak.h"

#include "host/application.h"
#include "host/backend.h"
#include "host/message_box.h"
#include "ui/globals.h"
#include "ui/w_update.h"

namespace app {

drovak::drovak() {
    host::set_application_name(u"drovak");
}

int drovak::on_open(host::ustring_view commandline) {
    if (commandline.empty()) {
        host::message_box(u"Aviso", u"Zorlumo Input Error", host::icon::stop_sign);
        return 1;
    }
    gs_archivo = host::ustring(commandline);
    ui::w_update window;
    window.open();
    return host::current_backend().run_event_loop();
}

}  // namespace app
