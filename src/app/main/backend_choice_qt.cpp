// Built with the Qt backend: Qt when a display exists or DROVAK_HOST=qt asks for it.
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
    const bool want_qt = forced && *forced ? std::strcmp(forced, "qt") == 0
                                           : set("DISPLAY") || set("WAYLAND_DISPLAY");
    if (want_qt) host::install_backend(std::make_unique<host::qt::qt_backend>(argc, argv));
}
}  // namespace app
