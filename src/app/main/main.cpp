// drovak: the updater. The command line is the program's arguments joined by single blanks.
#include <clocale>
#include <vector>

#include "app/drovak.h"
#include "app/main/backend_choice.h"
#include "host/backend.h"
#include "host/program_start.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Taken before the toolkit sees the arguments: it removes the ones it understands.
    host::ustring commandline;
    const std::vector<host::ustring> arguments = host::start_program(argc, argv);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) commandline += u' ';
        commandline += arguments[i];
    }
    app::install_backend_for_environment(argc, argv);
    int status = 1;
    {
        app::drovak application;
        status = application.on_open(commandline);
    }
    // The backend (and the toolkit with it) goes before static destruction begins.
    host::install_backend(nullptr);
    return status;
}
