#include "update/fetch/delta_download.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "archive/stored_data_check.h"
#include "host/file.h"
#include "update/fetch/byte_coverage.h"
#include "update/fetch/delta_plan.h"
#include "update/fetch/file_copy.h"

namespace update {
namespace {

// The first request: the archive's last bytes, enough for its end records whatever its comment,
// and with them the end of its central directory (a second request fetches the rest).
constexpr std::uint64_t tail_length = archive::end_records_span;
// Ranges closer than this are asked as one: a part of a multi-range answer costs about as much
// in headers, a request of its own costs a round trip.
constexpr std::uint64_t multi_range_gap = 256;
constexpr std::uint64_t single_range_gap = 64 * 1024;
// Failed range requests tolerated before the delta is given up.
constexpr int most_failed_requests = 3;

class delta_assembly {
  public:
    delta_assembly(http::n_winhttp& http, host::ustring_view url, const previous_source& previous,
                   int file, const http::download_options& options, copies_check check)
        : http_(http),
          url_(url),
          previous_(previous),
          file_(file),
          options_(options),
          check_(check) {}

    delta_end run() {
        const http::range_answer tail = request({{}, tail_length, {}}, file_);
        if (tail == http::range_answer::whole) {
            const std::int64_t length = host::file_size(file_);
            if (length > 0 && http_.lastresource.length &&
                static_cast<std::uint64_t>(length) == *http_.lastresource.length)
                return {delta_outcome::downloaded, static_cast<std::uint64_t>(length)};
            return {};
        }
        if (tail != http::range_answer::parts || !http_.lastresource.length ||
            http_.lastresource.validator.empty())
            return {};
        size_ = *http_.lastresource.length;
        validator_ = http_.lastresource.validator;
        report();
        if (known_.total() == size_) return {delta_outcome::assembled, size_};

        const auto place = directory();
        if (!place) return {};
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(place->size));
        if (!read_new(place->offset, bytes.size(), bytes.data())) return {};
        auto entries = archive::read_directory(bytes, *place);
        if (!entries) return {};
        const delta_plan plan(size_, std::move(*entries), place->offset, previous_.catalog);
        if (plan.unchanged() == 0 || !fetch(plan.first_fetch(known_))) return {};
        const auto reader = [this](std::uint64_t at, std::size_t length, std::uint8_t* out) {
            return read_new(at, length, out);
        };
        const std::vector<copy_piece> pieces = plan.copies(reader, known_);
        for (const copy_piece& piece : pieces)
            if (!copy(piece)) return {};
        if (!fetch(known_.gaps(size_)) || known_.total() != size_) return {};
        if (check_ == copies_check::crc) {
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                // An entry's pieces follow each other; one look at each entry.
                if (i > 0 && pieces[i].entry == pieces[i - 1].entry) continue;
                if (cancelled() || !archive::stored_data_matches(file_, pieces[i].data_offset,
                                                                 plan.entry(pieces[i].entry)))
                    return {};
            }
        }
        return {delta_outcome::assembled, size_};
    }

  private:
    bool cancelled() const { return options_.cancel != nullptr && options_.cancel->load(); }

    void report() const {
        if (options_.progress) options_.progress(known_.total(), size_);
    }

    http::range_answer request(const http::range_request& what, int whole_file) {
        ++requests_;
        const auto sink = [this](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
            if (size_ != 0 && (offset > size_ || bytes.size() > size_ - offset)) return false;
            if (host::file_write_at(file_, offset, bytes.data(), bytes.size()) !=
                static_cast<long>(bytes.size())) {
                write_failed_ = true;
                return false;
            }
            known_.add({offset, bytes.size()});
            // The first report comes with the archive's length, so that the room for all of it
            // is looked at before more than its end is written.
            if (size_ != 0) report();
            return !cancelled();
        };
        return http_.geturlranges(url_, what, sink, whole_file, options_);
    }

    // The central directory's place, its bytes fetched when the first request did not hold
    // them all.
    std::optional<archive::directory_place> directory() {
        const std::uint64_t tail_at = size_ - known_.total();
        std::vector<std::uint8_t> tail(static_cast<std::size_t>(known_.total()));
        if (!known_.covers({tail_at, tail.size()}) || !read_new(tail_at, tail.size(), tail.data()))
            return std::nullopt;
        const auto place = archive::find_directory(tail, size_);
        if (!place) return std::nullopt;
        if (place->offset < tail_at && !fetch({{place->offset, tail_at - place->offset}}))
            return std::nullopt;
        return place;
    }

    bool read_new(std::uint64_t at, std::size_t length, std::uint8_t* out) const {
        return host::file_read_at(file_, at, out, length) == static_cast<long>(length);
    }

    // The parts of `ranges` not yet there.
    std::vector<byte_range> missing(const std::vector<byte_range>& ranges) const {
        std::vector<byte_range> left;
        for (const byte_range& range : ranges)
            if (!known_.covers(range)) left.push_back(range);
        return left;
    }

    // `ranges` grouped into requests: one range each once the server answers only so, else as
    // many as a Range header may hold.
    std::vector<std::vector<byte_range>> into_requests(
        const std::vector<byte_range>& ranges) const {
        if (!single_) return http::split_range_requests(ranges);
        std::vector<std::vector<byte_range>> requests;
        for (const byte_range& range : ranges) requests.push_back({range});
        return requests;
    }

    // Fetches every byte of `ranges` into the file: several ranges a request while the server
    // answers so, one range a request (near ones joined) once it does not.
    bool fetch(const std::vector<byte_range>& ranges) {
        int failures = 0;
        for (std::vector<byte_range> left = missing(ranges); !left.empty();
             left = missing(ranges)) {
            const std::vector<std::vector<byte_range>> requests =
                into_requests(joined(left, single_ ? single_range_gap : multi_range_gap));
            if (requests_ + static_cast<int>(requests.size()) > most_range_requests) return false;
            const std::vector<byte_range>& batch = requests.front();
            const std::uint64_t before = known_.total();
            const http::range_answer answer = request({batch, 0, validator_}, 0);
            if (cancelled() || write_failed_) return false;
            // A break is asked again (If-Range keeps a changed archive out of it).
            if (answer == http::range_answer::failed) {
                if (++failures > most_failed_requests) return false;
                continue;
            }
            // A changed archive is answered whole (If-Range), or with another validator.
            if (http_.lastresource.validator != validator_) return false;
            const bool all_came = std::all_of(
                batch.begin(), batch.end(), [&](const byte_range& r) { return known_.covers(r); });
            if (all_came) continue;
            // Fewer ranges than asked, or the whole archive: one range a request from now on.
            if (single_ || (answer == http::range_answer::parts && known_.total() == before &&
                            batch.size() == 1))
                return false;
            single_ = true;
        }
        return true;
    }

    bool copy(const copy_piece& piece) {
        if (known_.covers({piece.offset, piece.length})) return true;
        std::uint64_t done = 0;
        return !cancelled() && copy_at(previous_.file, piece.from, file_, piece.offset,
                                       piece.length, [&](std::span<const std::uint8_t> copied) {
                                           known_.add({piece.offset + done, copied.size()});
                                           done += copied.size();
                                           report();
                                           return !cancelled();
                                       });
    }

    http::n_winhttp& http_;
    host::ustring url_;
    const previous_source& previous_;
    int file_;
    const http::download_options& options_;
    copies_check check_;
    std::uint64_t size_ = 0;
    host::ustring validator_;
    byte_coverage known_;
    int requests_ = 0;
    bool single_ = false;
    bool write_failed_ = false;
};

}  // namespace

delta_end download_delta(http::n_winhttp& an_http, host::ustring_view as_url,
                         const previous_source& previous, int ai_file,
                         const http::download_options& astr_options, copies_check a_check) {
    return delta_assembly(an_http, as_url, previous, ai_file, astr_options, a_check).run();
}

}  // namespace update
