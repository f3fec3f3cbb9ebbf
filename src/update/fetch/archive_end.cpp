/*
 * Fetches an archive's end records and central directory by byte-range requests into the archive's
 * own file, so its catalog can be read before the body arrives. fetch_archive_end builds one
 * end_request and calls run once. run first asks for the archive's last end_records_span bytes; if
 * the directory starts before them, it asks for the bytes in between, then reads the directory
 * back from the file and parses it. Every answer passes through the sink in request, which writes
 * each piece at its offset and tracks the lowest offset written (from_) and the byte count
 * (written_), so run can confirm the server sent exactly what was asked. Any mismatch or failure
 * returns answer none.
 */
#include "update/fetch/archive_end.h"

#include <algorithm>

#include "host/file.h"

namespace update {
namespace {

// A central directory larger than this is not read ahead: the archive is fetched as always.
constexpr std::uint64_t largest_directory = 64ull << 20;

class end_request {
  public:
    end_request(http::n_winhttp& http, host::ustring_view url, int file,
                const http::download_options& options, host::ustring_view validator)
        : http_(http), url_(url), file_(file), options_(options), validator_(validator) {}

    archive_end run() {
        archive_end end;
        // Asked without If-Range: an archive that changed sends its end, not its whole body,
        // and its validator tells it apart.
        const bool resumed = !validator_.empty();
        // Only a fresh fetch passes file_ as the whole-file target; a resumed one passes 0, and a
        // whole answer then fails the parts check below and returns none.
        const http::range_answer tail =
            request({{}, archive::end_records_span, {}}, resumed ? 0 : file_);
        if (tail == http::range_answer::whole && !resumed) {
            const std::int64_t length = host::file_size(file_);
            // A whole answer counts only when the file's size equals the length the server
            // reported, so an empty or truncated body leaves answer none.
            if (length > 0 && http_.lastresource.length &&
                static_cast<std::uint64_t>(length) == *http_.lastresource.length) {
                end.got = archive_end::answer::whole;
                end.length = static_cast<std::uint64_t>(length);
            }
            return end;
        }
        // Ranges must come as parts with a known length and a non-empty validator, and a resumed
        // download needs the very validator it had, or the bytes already in the file belong to
        // another archive.
        if (tail != http::range_answer::parts || !http_.lastresource.length ||
            http_.lastresource.validator.empty() || failed_ ||
            (resumed && http_.lastresource.validator != validator_))
            return end;
        length_ = *http_.lastresource.length;
        validator_ = http_.lastresource.validator;
        // One part, the archive's last bytes.
        const std::uint64_t expected = std::min(length_, archive::end_records_span);
        // For a 10,000,000-byte archive, expected is the whole span, so the pieces must start at
        // 10,000,000 minus the span and total exactly that; extra or overlapping pieces raise
        // written_ and fail this.
        if (written_ != expected || from_ != length_ - expected) return end;
        // A resumed download skips this, so it goes on to read the directory even when the archive
        // is small.
        if (expected == length_ && !resumed) {
            // A small archive came whole with its end.
            end.got = archive_end::answer::whole;
            end.length = length_;
            return end;
        }
        std::vector<std::uint8_t> tail_bytes(static_cast<std::size_t>(expected));
        if (!read(from_, tail_bytes)) return end;
        const auto place = archive::find_directory(tail_bytes, length_);
        if (!place || place->size > largest_directory) return end;
        // tail_from is saved because request resets from_, and written_ is cleared so the checks
        // count only this second request, which must fill exactly [offset, tail_from).
        if (place->offset < from_) {
            const std::uint64_t tail_from = from_;
            written_ = 0;
            if (request({{{place->offset, tail_from - place->offset}}, 0, validator_}, 0) !=
                    http::range_answer::parts ||
                failed_ || http_.lastresource.validator != validator_ ||
                written_ != tail_from - place->offset || from_ != place->offset)
                return end;
        }
        std::vector<std::uint8_t> directory(static_cast<std::size_t>(place->size));
        if (!read(place->offset, directory)) return end;
        auto entries = archive::read_directory(directory, *place);
        if (!entries) return end;
        end.got = archive_end::answer::fetched;
        end.length = length_;
        end.directory = *place;
        end.entries = std::move(*entries);
        return end;
    }

  private:
    http::range_answer request(const http::range_request& what, int whole_file) {
        from_ = UINT64_MAX;
        const auto sink = [this](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
            // Once length_ is known, a piece reaching past it is refused; during the first request
            // length_ is 0 and any offset passes.
            if (length_ != 0 && (offset > length_ || bytes.size() > length_ - offset)) return false;
            if (host::file_write_at(file_, offset, bytes.data(), bytes.size()) !=
                static_cast<long>(bytes.size())) {
                // failed_ lets run tell a write failure apart from the answer the server gave.
                failed_ = true;
                return false;
            }
            from_ = std::min(from_, offset);
            written_ += bytes.size();
            return !(options_.cancel && *options_.cancel);
        };
        return http_.geturlranges(url_, what, sink, whole_file, options_);
    }

    bool read(std::uint64_t at, std::vector<std::uint8_t>& out) const {
        return host::file_read_at(file_, at, out.data(), out.size()) ==
               static_cast<long>(out.size());
    }

    http::n_winhttp& http_;
    host::ustring url_;
    int file_;
    const http::download_options& options_;
    std::uint64_t length_ = 0;
    host::ustring validator_;
    std::uint64_t from_ = UINT64_MAX;  // the lowest offset the last request wrote
    std::uint64_t written_ = 0;        // bytes written by the requests since it was cleared
    bool failed_ = false;
};

}  // namespace

archive_end fetch_archive_end(http::n_winhttp& http, host::ustring_view url, int file,
                              const http::download_options& options,
                              host::ustring_view validator) {
    return end_request(http, url, file, options, validator).run();
}

}  // namespace update
