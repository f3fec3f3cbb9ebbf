#include <sys/wait.h>
#include <unistd.h>

#include <QtGui/QGuiApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/qt/qt_backend.h"

namespace host::qt {

// Qt ends the process when it cannot open its display (a stale DISPLAY after a remote login,
// a display server that went away), so a short-lived child process tries first. The caller
// must not have made any Qt object yet.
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

}  // namespace host::qt
