/*
 * Defines the two program-wide globals that globals.h declares extern.
 */
#include "ui/globals.h"

host::ustring gs_archivo;
archive::n_zlib gn_zlib;
