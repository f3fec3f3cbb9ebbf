#pragma once
// No code but the posix kernel32 stand-ins should include this. Every kernel handle (open
// file, process) is an object in one table, so CloseHandle can close any of them and a
// handle of one kind is never mistaken for another.

#include <memory>

#include "host/handle_table.h"
#include "platform/kernel32.h"

namespace platform::posix {

class kernel_object {
  public:
    virtual ~kernel_object() = default;
};

host::handle_table<kernel_object>& kernel_objects();

// The object behind `h` if it is of kind T; otherwise null with last error 6.
template <typename T>
std::shared_ptr<T> find_kernel_object(handle h) {
    auto object = std::dynamic_pointer_cast<T>(kernel_objects().find(h));
    if (!object) SetLastError(error_invalid_handle);
    return object;
}

}  // namespace platform::posix

namespace platform {
// Maps an errno value to the Windows code a user of the same call on Windows would see.
dword win32_error_from_errno(int error_number);
}  // namespace platform
