// The application's archive service, created with the program and kept until it ends.

#include "app/drovak.h"

archive::n_zlib gn_zlib;
