// Download of n_winhttp straight into a file: the body never sits in memory beyond one piece.

#include <algorithm>
#include <exception>
#include <limits>

#include "host/file.h"
#include "http/body_target.h"
#include "http/n_winhttp.h"
#include "platform/kernel32.h"

namespace http {
namespace {

// Pieces are as large as the library has ready, up to largest_download_piece; the buffer is
// kept for the next.

// The body written to an open host file, progress reported after each piece.
class file_target : public body_target {
  public:
    file_target(int file, const download_options& options) : file_(file), options_(options) {}

    void begin(std::optional<std::uint64_t> announced) override { announced_ = announced; }

    std::span<std::uint8_t> room(std::uint32_t available) override {
        try {
            piece_.resize(std::min<std::size_t>(available, largest_download_piece));
        } catch (const std::exception&) {
            platform::SetLastError(platform::error_not_enough_memory);
            return {};
        }
        return {piece_.data(), piece_.size()};
    }

    host::ustring_view keep(std::uint32_t count) override {
        if (count == 0) return {};
        piece_.resize(count);
        if (host::file_write(file_, piece_) != static_cast<long>(count)) {
            platform::SetLastError(write_error(host::file_write_failure()));
            return u"WriteFile";
        }
        written_ += count;
        if (options_.progress) options_.progress(written_, announced_);
        return {};
    }

  private:
    static platform::dword write_error(host::file_failure failure) {
        switch (failure) {
            case host::file_failure::disk_full:
                return platform::error_disk_full;
            case host::file_failure::not_open:
                return platform::error_invalid_handle;
            default:
                return platform::error_write_fault;
        }
    }

    int file_;
    const download_options& options_;
    std::optional<std::uint64_t> announced_;
    host::blob piece_ = host::blob::empty();
    std::uint64_t written_ = 0;
};

}  // namespace

std::uint64_t n_winhttp::geturltofile(host::ustring_view as_urlname, int ai_file,
                                      const download_options& astr_options) {
    if (!open(u"GET", as_urlname)) return 0;
    file_target l_target(ai_file, astr_options);
    return transfer(host::blob::empty(), l_target, std::numeric_limits<std::uint64_t>::max(),
                    astr_options.cancel);
}

}  // namespace http
