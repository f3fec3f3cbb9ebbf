#pragma once
// The BLAKE2b-256 hash of a file's bytes, handed over piece by piece as the file is read. It
// tells whether bytes are still those that were hashed; it says nothing of who wrote them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace signature {

class file_hash {
  public:
    file_hash();
    ~file_hash();
    file_hash(const file_hash&) = delete;
    file_hash& operator=(const file_hash&) = delete;

    void add(std::span<const std::uint8_t> piece);
    // The 64 lowercase hexadecimal digits of the hash of every piece added; "" when the
    // library could not be started. Ends the hash: no piece is added afterwards.
    std::string hex();

  private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace signature
