// n_zlib: gzip files.

#include <algorithm>
#include <new>

#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/message_box.h"

namespace archive {
namespace {

constexpr std::uint32_t read_size = 8192;
// What of the caller's expected size is reserved before any data has come: a claimed size
// is not a promise, and a few megabytes are cheap.
constexpr std::size_t largest_reservation = std::size_t{4} << 20;

}  // namespace

std::uint32_t n_zlib::of_gzopen(host::ustring_view as_filename, host::ustring_view as_mode) {
    const std::uint32_t handle = bindings::gzopen(as_filename, as_mode);
    if (handle == 0) {
        host::message_box(u"ZLib Error in of_gzOpen",
                          u"The gzip file is invalid or can't be found!", host::icon::stop_sign);
    }
    return handle;
}

std::int64_t n_zlib::of_gzread(std::uint32_t aul_unzfile, host::blob& ablob_data,
                               std::uint32_t aul_destlen) {
    host::blob read_buffer(std::vector<std::uint8_t>(read_size, ' '));
    std::vector<std::uint8_t> data;
    std::int64_t total = 0;
    int count = 0;
    try {
        data.reserve(std::min<std::size_t>(aul_destlen, largest_reservation));
        while ((count = bindings::gzread(aul_unzfile, read_buffer, read_size)) > 0) {
            data.insert(data.end(), read_buffer.data(), read_buffer.data() + count);
            total += count;
        }
    } catch (const std::bad_alloc&) {
        count = z_mem_error;
    }
    ablob_data = host::blob(std::move(data));
    return count < 0 ? count : total;
}

int n_zlib::of_gzwrite(std::uint32_t aul_gzipfile, const host::blob& ablob_data) {
    return bindings::gzwrite(
        aul_gzipfile, ablob_data,
        static_cast<std::uint32_t>(std::min<std::size_t>(ablob_data.size(), UINT32_MAX)));
}

int n_zlib::of_gzclose(std::uint32_t aul_unzfile) {
    return bindings::gzclose(aul_unzfile);
}

}  // namespace archive
