#pragma once
// A read-only view of the whole of an open file of the host's file service, mapped into memory:
// its bytes come from the file as they are read, without a copy in the program's own memory.
// The view stays valid when the file number is closed; the file must not shrink while it lives.

#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

class file_view {
  public:
    // Maps the open file `file` (any mode). mapped() tells whether that worked.
    explicit file_view(int file);
    ~file_view();
    file_view(const file_view&) = delete;
    file_view& operator=(const file_view&) = delete;

    bool mapped() const { return mapped_; }
    // The file's bytes (empty for an empty file).
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace host
