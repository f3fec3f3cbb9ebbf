#pragma once
// The error log: f_error_local records an error as one line of "zorerror.log" in the working
// directory and shows it to the user.

#include <cstdint>

#include "host/text.h"

// Appends "DBERROR|0|asunto|ventana|evento||date time" (CR LF) to the log under a write lock,
// then shows `asunto` in a "ZORLumo Updater" warning box. Always 1: a log that cannot be
// written (locked, read-only folder) leaves the line out but not the box.
std::int16_t f_error_local(host::ustring_view asunto, host::ustring_view ventana,
                           host::ustring_view evento);
