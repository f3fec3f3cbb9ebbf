#pragma once
// The window's globals, alive for the whole run.

#include "archive/n_zlib.h"
#include "host/text.h"

// The whole command line, verbatim; written once by drovak::on_open.
extern host::ustring gs_archivo;
// The archive service.
extern archive::n_zlib gn_zlib;
