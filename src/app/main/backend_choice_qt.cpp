// Built with the Qt backend: Qt when a display exists or DROVAK_HOST=qt asks for it.
#include <sys/wait.h>
#include <unistd.h>

#include <QtGui/QGuiApplication>
#include <cerrno>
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

// Whether Qt can really open the display that the environment names. Qt ends the process when
// it cannot (a stale DISPLAY after a remote login, a display server that went away), so a
// short-lived child process tries first; the program itself has made no Qt object yet.
bool display_reachable() {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        std::freopen("/dev/null", "w", stderr);
        int argc = 1;
        char name[] = "drovak";
        char* argv[] = {name, nullptr};
        QGuiApplication probe(argc, argv);
        std::_Exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void install_backend_for_environment(int& argc, char** argv) {
    const char* forced = std::getenv("DROVAK_HOST");
    const bool forced_qt = forced && std::strcmp(forced, "qt") == 0;
    const bool want_qt = forced && *forced ? forced_qt : set("DISPLAY") || set("WAYLAND_DISPLAY");
    if (!want_qt) return;
    if (!display_reachable()) {
        if (forced_qt)
            std::fputs("drovak: Qt cannot open a display; the terminal shows the window\n", stderr);
        return;
    }
    host::install_backend(std::make_unique<host::qt::qt_backend>(argc, argv));
}

}  // namespace app
