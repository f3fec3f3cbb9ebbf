#pragma once
// A byte buffer with the host's null state: a null blob has no value at all, which is not the
// same as a blob that holds zero bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace host {

class blob {
public:
    blob() = default;  // null
    explicit blob(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), null_(false) {}
    blob(const void* data, std::size_t size);
    static blob empty() { return blob(std::vector<std::uint8_t>{}); }
    static blob from_string(std::string_view bytes) { return blob(bytes.data(), bytes.size()); }

    bool is_null() const { return null_; }
    void set_null() { bytes_.clear(); null_ = true; }
    std::size_t size() const { return bytes_.size(); }
    bool is_empty() const { return bytes_.empty(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::vector<std::uint8_t>& vector() { null_ = false; return bytes_; }
    std::string_view as_string_view() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

    // Appending to a null blob gives it a value.
    void append(const void* data, std::size_t size);
    void append(const blob& other) { append(other.data(), other.size()); }
    void resize(std::size_t size) { null_ = false; bytes_.resize(size); }
    // The host's BlobMid: `length` bytes from the 1-based position `start`, clipped to the end.
    blob mid(std::size_t start, std::size_t length) const;

    friend bool operator==(const blob& a, const blob& b) {
        return a.null_ == b.null_ && a.bytes_ == b.bytes_;
    }

private:
    std::vector<std::uint8_t> bytes_;
    bool null_ = true;
};

}  // namespace host
