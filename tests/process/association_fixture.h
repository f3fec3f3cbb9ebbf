#pragma once
// Desktop file associations for the tests, in a temporary XDG_DATA_HOME / XDG_CONFIG_HOME with
// empty system folders, so lookups give the same answers on every machine. GIO reads these
// folders once per process, so the environment is set before any test runs.
//
//   *.dq1  application/x-drovak-quoted  Exec=/bin/sh RECORD "%f", actions print and Edit-Me
//   *.dp1  application/x-drovak-plain   Exec=/bin/sh RECORD %u --flag
//   *.db1  application/x-drovak-bare    Exec=/bin/sh RECORD 100%%         (no file code)
//   *.dn1  application/x-drovak-noapp   no application
//   *.de1  application/x-drovak-env     Exec=/bin/echo %%DROVAK_LONG%% %f
//   *.tml  text/x-drovak-tml            Exec=/bin/echo %F
//   *.c    text/x-drovak-c, *.ab.cd application/x-drovak-double (no applications)
//   drovaktest: URLs                    Exec=/bin/sh RECORD %u
// RECORD is a script that sleeps 0.3 s, appends its arguments as "[a][b]\n" to the file named
// by DROVAK_RECORD and exits with 7.

#include <string>

namespace association_fixture {

// The fixture's folder (holding the record script).
std::string root();
// The record script's path.
std::string record_script();

}  // namespace association_fixture
