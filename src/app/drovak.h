#pragma once
// The application class and its globals.

#include "archive/n_zlib.h"
#include "host/text.h"

// The whole command line, verbatim; written once by drovak::on_open.
extern host::ustring gs_archivo;
// The archive service, alive for the whole run.
extern archive::n_zlib gn_zlib;

namespace app {

class drovak {
public:
    drovak();  // names the application "drovak"
    // Start-up with the command line; returns the program's exit status once it has ended.
    int on_open(host::ustring_view commandline);
};

}  // namespace app
