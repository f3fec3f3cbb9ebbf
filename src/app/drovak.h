#pragma once
// The application class.

#include "host/text.h"

namespace app {

class drovak {
  public:
    drovak();  // names the application "drovak"
    // Start-up with the command line; returns the program's exit status once it has ended.
    int on_open(host::ustring_view commandline);
};

}  // namespace app
