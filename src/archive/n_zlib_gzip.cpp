// n_zlib: gzip files.

#include <algorithm>
#include <new>

#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/message_box.h"

namespace archive {
namespace {

// Pieces this large are inflated by zlib straight into the result, without a copy.
constexpr std::uint32_t read_size = std::uint32_t{1} << 20;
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
    host::blob data;
    std::size_t total = 0;
    int count = 0;
    try {
        data.vector().reserve(std::min<std::size_t>(aul_destlen, largest_reservation));
        do {
            // The result grows with the data: geometrically, so each byte moves few times.
            data.resize(std::max(data.vector().capacity(), total + read_size));
            count = bindings::gzread(aul_unzfile, data, read_size, total);
            if (count > 0) total += static_cast<std::size_t>(count);
        } while (count > 0);
    } catch (const std::bad_alloc&) {
        count = z_mem_error;
    }
    data.resize(total);
    ablob_data = std::move(data);
    return count < 0 ? count : static_cast<std::int64_t>(total);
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
