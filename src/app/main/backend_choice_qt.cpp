// Built with the Qt backend: Qt when a display exists or DROVAK_HOST=qt asks for it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/main/backend_choice.h"
#include "host/qt/qt_backend.h"

namespace app {
namespace {

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

void install_backend_for_environment(int& argc, char** argv) {
    const char* forced = std::getenv("DROVAK_HOST");
    const bool forced_qt = forced && std::strcmp(forced, "qt") == 0;
    const bool want_qt = forced && *forced ? forced_qt : set("DISPLAY") || set("WAYLAND_DISPLAY");
    if (!want_qt) return;
    if (!host::qt::display_reachable()) {
        if (forced_qt)
            std::fputs("drovak: Qt cannot open a display; the terminal shows the window\n", stderr);
        return;
    }
    host::install_backend(std::make_unique<host::qt::qt_backend>(argc, argv));
}

}  // namespace app
