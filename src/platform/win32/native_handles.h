#pragma once
// No code but the win32 kernel32, shell32 and advapi32 stand-ins should include this. The
// system's handles are pointers; each one the stand-ins hand out sits in a table behind a
// 32-bit number and is released by the object that owns it, so an unknown or stale number
// fails with ERROR_INVALID_HANDLE instead of reaching the system.

#include <memory>

#include "host/handle_table.h"
#include "platform/kernel32.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

enum class handle_kind { kernel, find };

class native_handle {
  public:
    native_handle(HANDLE native, handle_kind kind) : native_(native), kind_(kind) {}
    native_handle(const native_handle&) = delete;
    native_handle& operator=(const native_handle&) = delete;
    ~native_handle() {
        if (kind_ == handle_kind::find) {
            ::FindClose(native_);
        } else {
            ::CloseHandle(native_);
        }
    }
    HANDLE get() const { return native_; }
    handle_kind kind() const { return kind_; }

  private:
    HANDLE native_;
    handle_kind kind_;
};

host::handle_table<native_handle>& native_handles();

// Takes ownership of `native` and returns its number.
inline handle add_native(HANDLE native, handle_kind kind) {
    return native_handles().add(std::make_shared<native_handle>(native, kind));
}

// The system handle behind `h` if it is of `kind`; otherwise null with last error 6.
inline std::shared_ptr<native_handle> find_native(handle h, handle_kind kind) {
    auto found = native_handles().find(h);
    if (!found || found->kind() != kind) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found;
}

}  // namespace platform::win32
