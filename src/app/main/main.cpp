// drovak: the updater. The command line is the program's arguments joined by single blanks.
#include <clocale>

#include "app/drovak.h"
#include "app/main/backend_choice.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    host::ustring commandline;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandline += u' ';
        commandline += host::from_codepage(argv[i]);
    }
    app::install_backend_for_environment();
    app::drovak application;
    return application.on_open(commandline);
}
