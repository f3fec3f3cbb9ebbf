#pragma once
// Application-wide services of the host.

#include "host/text.h"

namespace host {

void set_application_name(ustring_view name);
ustring application_name();
// Shows the busy (hourglass) pointer until the current event has been handled.
void set_busy_pointer();
// Ends the program with `exit_code` once the current event returns (the event loop stops).
void end_program(int exit_code);

}  // namespace host
