/*
 * Keeps the installed backend and the application name in function-local statics; the free host
 * functions forward to the backend, and current_backend creates a terminal backend on first use
 * when none was installed.
 */
#include "host/backend.h"

#include "host/application.h"
#include "host/terminal/terminal_backend.h"

namespace host {
namespace {
std::unique_ptr<backend>& installed_backend() {
    static std::unique_ptr<backend> instance;
    return instance;
}
ustring& app_name() {
    static ustring name;
    return name;
}
}  // namespace

void install_backend(std::unique_ptr<backend> installed) {
    installed_backend() = std::move(installed);
}

backend& current_backend() {
    auto& instance = installed_backend();
    // A later install_backend replaces this default and destroys it.
    if (!instance) instance = std::make_unique<terminal::terminal_backend>();
    return *instance;
}

void message_box(ustring_view title, ustring_view text, icon kind) {
    current_backend().show_message_box(title, text, kind);
}

void set_application_name(ustring_view name) { app_name() = ustring(name); }
ustring application_name() { return app_name(); }
void set_busy_pointer() { current_backend().set_busy_pointer(); }
void end_program(int exit_code) { current_backend().quit(exit_code); }

}  // namespace host
