#pragma once
// No code but the file service and the tests should include this. In builds made for the tests, the
// N-th call of the file service (counted from 1 over the whole process) fails as a failing disk
// would, or ends the process at once as a crash would, when the environment arms it:
//   DROVAK_FAILURE_POINT=N:fail    the call fails (an input/output error), later ones work
//   DROVAK_FAILURE_POINT=N:crash   the process ends inside the call, before it acts
//   DROVAK_FAILURE_POINT=N:take-stages (or take-asides)   another program deletes every staged
//                                  (or set-aside) file of the folder DROVAK_FAILURE_FOLDER just
//                                  before the call, which then works
// Either way "drovak failure point N" is written to stderr first. Other builds never fail here.

namespace host::failure_point {

// The exit status of a process ended at its failure point.
inline constexpr int crash_status = 86;

// Called first by every call of the file service; true when this call must fail.
bool fails_here();

}  // namespace host::failure_point
