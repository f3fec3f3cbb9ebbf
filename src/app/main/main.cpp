// drovak: the updater. The command line is the program's arguments joined by single blanks.
#include <clocale>

#include "app/drovak.h"
#include "app/main/backend_choice.h"
#include "host/backend.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Taken before the toolkit sees the arguments: it removes the ones it understands.
    host::ustring commandline;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandline += u' ';
        commandline += host::from_codepage(argv[i]);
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
