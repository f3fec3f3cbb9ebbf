#include "archive/entry_reader.h"

#include <algorithm>
#include <array>
#include <climits>

#include "archive/zlib_bindings.h"
#include "host/file.h"

namespace archive {
namespace {
constexpr std::size_t input_chunk = 64 * 1024;
}

entry_reader::entry_reader(unzFile file, const entry_facts& facts) : file_(file), facts_(facts) {}

entry_reader::~entry_reader() {
    if (!closed_) close();
}

int entry_reader::open(unzFile file, const entry_facts& facts, const std::string* password,
                       std::unique_ptr<entry_reader>& reader) {
    std::unique_ptr<entry_reader> opened(new entry_reader(file, facts));
    if (facts.method != 0 && facts.method != z_deflated) {
        opened->close();
        return unz_badzipfile;
    }
    if (password) {
        traditional_cipher cipher(*password);
        std::array<std::uint8_t, traditional_cipher::header_size> header{};
        const int n = opened->read_raw(header.data(), header.size());
        if (n != static_cast<int>(header.size())) {
            opened->close();
            return n < 0 ? n : unz_badzipfile;
        }
        if (!cipher.decrypt_header(header, facts.password_check)) {
            opened->close();
            return unz_badpassword;
        }
        opened->cipher_.emplace(cipher);
    }
    if (facts.method == z_deflated) {
        if (inflateInit2(&opened->stream_, -MAX_WBITS) != Z_OK) {
            opened->close();
            return unz_internalerror;
        }
        opened->stream_ready_ = true;
    }
    opened->ready_ = true;
    reader = std::move(opened);
    return unz_ok;
}

// Read from the archive's file itself, not through minizip: minizip bounds an entry's raw data
// by the size it read itself (0xFFFFFFFF for an entry with zip64 sizes), and copies it byte by
// byte and takes a CRC of it that nobody needs. The entry's own size is the bound here; the
// structure check has made sure that the data lies where the local header says, and ends
// before the central directory.
int entry_reader::read_raw(std::uint8_t* out, unsigned length) {
    const auto wanted =
        static_cast<unsigned>(std::min<std::uint64_t>(length, facts_.compressed_size - raw_read_));
    if (wanted == 0) return 0;
    const long n = host::file_read_at(facts_.source, facts_.data_at + raw_read_, out, wanted);
    // The file ends before the entry's data does.
    if (n <= 0) return unz_errno;
    raw_read_ += static_cast<std::uint64_t>(n);
    return static_cast<int>(n);
}

int entry_reader::fill_input() {
    // Left uninitialised: an archive of many small entries would otherwise clear 64 KiB for
    // each of them.
    if (!input_) input_ = std::make_unique_for_overwrite<std::uint8_t[]>(input_chunk);
    const int n = read_raw(input_.get(), static_cast<unsigned>(input_chunk));
    if (n <= 0) {
        if (n == 0) input_exhausted_ = true;
        return n;
    }
    if (cipher_) cipher_->decrypt({input_.get(), static_cast<std::size_t>(n)});
    stream_.next_in = input_.get();
    stream_.avail_in = static_cast<uInt>(n);
    return n;
}

int entry_reader::account(const std::uint8_t* out, unsigned produced) {
    crc_ = static_cast<std::uint32_t>(::crc32(crc_, out, produced));
    produced_ += produced;
    // More data than the entry declares: a damaged or hostile entry; stop it here.
    if (produced_ > facts_.uncompressed_size) return z_data_error;
    return static_cast<int>(produced);
}

int entry_reader::read_stored(std::uint8_t* out, unsigned length) {
    const int n = read_raw(out, length);
    if (n < 0) return n;
    if (n == 0) {
        finished_ = true;
        return 0;
    }
    if (cipher_) cipher_->decrypt({out, static_cast<std::size_t>(n)});
    return account(out, static_cast<unsigned>(n));
}

int entry_reader::read_deflated(std::uint8_t* out, unsigned length) {
    stream_.next_out = out;
    stream_.avail_out = length;
    while (stream_.avail_out > 0 && !finished_) {
        if (stream_.avail_in == 0 && !input_exhausted_) {
            const int n = fill_input();
            if (n < 0) return n;
        }
        const int result = inflate(&stream_, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            finished_ = true;
        } else if (result == Z_BUF_ERROR && stream_.avail_in == 0 && input_exhausted_) {
            return z_data_error;  // the compressed data ends before the deflate stream does
        } else if (result == Z_NEED_DICT) {
            return z_data_error;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            return result;
        }
    }
    const unsigned produced = length - stream_.avail_out;
    return produced == 0 ? 0 : account(out, produced);
}

int entry_reader::read(void* buffer, unsigned length) {
    if (length == 0 || finished_) return 0;
    length = std::min(length, static_cast<unsigned>(INT_MAX));
    auto* out = static_cast<std::uint8_t*>(buffer);
    return facts_.method == z_deflated ? read_deflated(out, length) : read_stored(out, length);
}

bool entry_reader::at_end() {
    if (finished_) return true;
    if (!ready_) return false;
    // All the declared bytes are out, but the data may go on: one more byte decides.
    if (produced_ != facts_.uncompressed_size) return false;
    std::uint8_t probe = 0;
    return read(&probe, 1) == 0;
}

int entry_reader::close() {
    if (closed_) return unz_ok;
    const bool complete = at_end();
    closed_ = true;
    if (stream_ready_) inflateEnd(&stream_);
    const int result = file_ ? unzCloseCurrentFile(file_) : UNZ_OK;
    if (!complete || crc_ != facts_.crc || produced_ != facts_.uncompressed_size)
        return unz_crcerror;
    return result;
}

}  // namespace archive
