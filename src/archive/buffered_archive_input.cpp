#include "archive/buffered_archive_input.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "archive/zip_format.h"
#include "host/file.h"

namespace archive {
namespace {

constexpr std::size_t block_size = 64 * 1024;
// minizip looks for the zip64 end record locator only this far from the file's end.
constexpr ZPOS64_T locator_search_span = 0xFFFF;
constexpr std::size_t disk_count_field = 16;  // total number of disks, in the locator

// A few blocks are kept: reading an entry goes back and forth between the central directory
// at the end of the archive and the entry's data.
struct cached_block {
    std::vector<char> bytes = std::vector<char>(block_size);
    ZPOS64_T start = 0;  // file offset of bytes[0]
    std::size_t length = 0;
    unsigned long long last_use = 0;

    bool holds(ZPOS64_T position) const {
        return length > 0 && position >= start && position - start < length;
    }
};

struct input {
    int file = -1;
    cached_block blocks[4];
    // The blocks of the last reads, where most reads fall (an entry's reads go back and forth
    // between the central directory and the entry's local header): bytes, start, length.
    struct window {
        const char* bytes = nullptr;
        ZPOS64_T start = 0;
        std::size_t length = 0;
    };
    window recent[2];
    unsigned long long uses = 0;
    ZPOS64_T position = 0;  // where the next read starts
    ZPOS64_T size = 0;
    bool failed = false;
    // Where the locator that minizip finds says "0 disks": some writers count from 0, and
    // minizip would then pass over the zip64 end record and miss every entry it alone counts.
    // minizip reads that field as 1, the one disk the structure check lets through.
    std::optional<ZPOS64_T> disks_counted_from_0;

    // Reads at most `length` bytes at `at` straight from the file.
    std::size_t read_at(ZPOS64_T at, char* out, std::size_t length) {
        const long got = host::file_read_at(file, at, out, length);
        if (got < 0) {
            failed = true;
            return 0;
        }
        const auto count = static_cast<std::size_t>(got);
        if (disks_counted_from_0 && *disks_counted_from_0 >= at &&
            *disks_counted_from_0 - at < count)
            out[*disks_counted_from_0 - at] = 1;
        return count;
    }

    // Finds the locator as minizip does: the last locator signature near the file's end.
    void find_disks_counted_from_0() {
        using namespace zip_format;
        const ZPOS64_T tail_at = size > locator_search_span ? size - locator_search_span : 0;
        std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - tail_at));
        if (read_at(tail_at, reinterpret_cast<char*>(tail.data()), tail.size()) != tail.size())
            return;
        for (std::size_t i = tail.size() >= locator_size ? tail.size() - locator_size + 1 : 0;
             i-- > 0;) {
            if (read_le32(&tail[i]) != zip64_locator_signature) continue;
            if (read_le32(&tail[i + disk_count_field]) == 0)
                disks_counted_from_0 = tail_at + i + disk_count_field;
            return;
        }
    }

    cached_block* remember(cached_block* block) {
        if (recent[0].bytes != block->bytes.data()) recent[1] = recent[0];
        recent[0] = {block->bytes.data(), block->start, block->length};
        return block;
    }

    // The block holding `position`, read into the least recently used one when none does.
    cached_block* block_at_position() {
        cached_block* oldest = &blocks[0];
        for (auto& block : blocks) {
            if (block.holds(position)) {
                block.last_use = ++uses;
                return remember(&block);
            }
            if (block.last_use < oldest->last_use) oldest = &block;
        }
        oldest->start = position;
        oldest->length = read_at(position, oldest->bytes.data(), block_size);
        oldest->last_use = ++uses;
        if (oldest->length == 0) return nullptr;
        return remember(oldest);
    }
};

voidpf ZCALLBACK open_input(voidpf, const void* filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !filename)
        return nullptr;
    auto in = std::make_unique<input>();
    in->file = *static_cast<const int*>(filename);
    const std::int64_t size = host::file_size(in->file);
    if (size < 0) return nullptr;
    in->size = static_cast<ZPOS64_T>(size);
    in->find_disks_counted_from_0();
    return in.release();
}

// Any read, through the blocks or, for large ones, straight from the file. Kept out of line,
// so that the short way of read_input costs no more than its own few instructions.
[[gnu::noinline]] uLong read_through(input& in, char* out, uLong size) {
    std::size_t done = 0;
    while (done < size && in.position < in.size) {
        const std::size_t wanted = size - done;
        if (wanted >= block_size) {
            const std::size_t n = in.read_at(in.position, out + done, wanted);
            if (n == 0) break;
            done += n;
            in.position += n;
            continue;
        }
        const cached_block* block = in.block_at_position();
        if (!block) break;
        const auto offset = static_cast<std::size_t>(in.position - block->start);
        const std::size_t n = std::min(wanted, block->length - offset);
        std::memcpy(out + done, block->bytes.data() + offset, n);
        done += n;
        in.position += n;
    }
    return static_cast<uLong>(done);
}

uLong ZCALLBACK read_input(voidpf, voidpf stream, void* buffer, uLong size) {
    auto& in = *static_cast<input*>(stream);
    // minizip reads its headers a few bytes at a time, nearly always from the block it read
    // last: those reads take this short way.
    for (const input::window& recent : in.recent) {
        const ZPOS64_T offset = in.position - recent.start;
        if (in.position >= recent.start && offset + size <= recent.length) {
            const char* from = recent.bytes + offset;
            if (size == 1)
                *static_cast<char*>(buffer) = *from;
            else
                std::memcpy(buffer, from, size);
            in.position += size;
            return size;
        }
    }
    return read_through(in, static_cast<char*>(buffer), size);
}

uLong ZCALLBACK write_input(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK tell_input(voidpf, voidpf stream) {
    return static_cast<input*>(stream)->position;
}

long ZCALLBACK seek_input(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* in = static_cast<input*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = in->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = in->size;
            break;
        default:
            return -1;
    }
    in->position = base + offset;
    return 0;
}

int ZCALLBACK close_input(voidpf, voidpf stream) {
    delete static_cast<input*>(stream);
    return 0;
}

int ZCALLBACK error_input(voidpf, voidpf stream) {
    return static_cast<input*>(stream)->failed ? 1 : 0;
}

}  // namespace

zlib_filefunc64_def buffered_archive_input() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = open_input;
    functions.zread_file = read_input;
    functions.zwrite_file = write_input;
    functions.ztell64_file = tell_input;
    functions.zseek64_file = seek_input;
    functions.zclose_file = close_input;
    functions.zerror_file = error_input;
    functions.opaque = nullptr;
    return functions;
}

}  // namespace archive
