#pragma once
// What the continuation and range tests share: the bytes a range sink received, and a
// download that resumes what an earlier run left in the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/file.h"
#include "http/n_winhttp.h"
#include "support/test_support.h"

namespace range_test {

inline host::ustring u(const std::string& text) {
    return host::from_utf8(text);
}

// The bytes handed to a range sink, pieces that follow each other joined.
struct received_parts {
    struct span {
        std::uint64_t offset;
        std::string bytes;
    };
    std::vector<span> spans;

    http::range_sink sink() {
        return [this](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
            const std::string piece(bytes.begin(), bytes.end());
            if (!spans.empty() && spans.back().offset + spans.back().bytes.size() == offset) {
                spans.back().bytes += piece;
            } else {
                spans.push_back({offset, piece});
            }
            return true;
        };
    }
    // Where the joined spans lie.
    std::vector<http::byte_range> covered() const {
        std::vector<http::byte_range> ranges;
        for (const auto& s : spans) ranges.push_back({s.offset, s.bytes.size()});
        return ranges;
    }
    // The offsets of the first span whose bytes differ from `data` at that place; nullopt
    // when all agree.
    std::optional<std::uint64_t> first_mismatch(const std::string& data) const {
        for (const auto& s : spans) {
            if (data.compare(s.offset, s.bytes.size(), s.bytes) != 0) return s.offset;
        }
        return std::nullopt;
    }
};

// `count` runs of 10 bytes, one every `step` bytes from the start: a long Range header.
inline std::vector<http::byte_range> many_ranges(std::size_t count, std::uint64_t step) {
    std::vector<http::byte_range> result;
    for (std::uint64_t at = 0; result.size() < count; at += step) result.push_back({at, 10});
    return result;
}

// `ranges` with ranges that touch joined, as a sink sees their bytes arrive.
inline std::vector<http::byte_range> joined(const std::vector<http::byte_range>& ranges) {
    std::vector<http::byte_range> result;
    for (const auto& r : ranges) {
        if (!result.empty() && result.back().offset + result.back().length == r.offset) {
            result.back().length += r.length;
        } else {
            result.push_back(r);
        }
    }
    return result;
}

struct download_result {
    std::uint64_t result = 0;
    std::uint32_t error = 0;
    std::string text;
    std::string file;
    std::vector<std::uint64_t> received;  // of each progress call
    http::resource_facts resource;
};

// geturltofile of `url` into `target`, which first gets `prefix` written into it and is then
// opened at its end; `options` as given, with resume_from the prefix's length and a progress
// that records the counts.
inline download_result download_after(const std::string& url, const std::filesystem::path& target,
                                      const std::string& prefix, http::download_options options) {
    download_result got;
    test_support::write_file(target, prefix);
    const int file =
        host::file_open(u(target.string()), host::file_mode::stream, host::file_access::write,
                        host::file_lock::lock_read_write, host::file_write_mode::append);
    if (file < 1) return got;
    options.resume_from = prefix.size();
    options.progress = [&got](std::uint64_t received, std::optional<std::uint64_t>) {
        got.received.push_back(received);
    };
    http::n_winhttp client;
    got.result = client.geturltofile(u(url), file, options);
    host::file_close(file);
    got.error = client.lasterrornum;
    got.text = host::to_utf8(client.lasterrortext);
    got.resource = client.lastresource;
    got.file = test_support::read_file(target);
    return got;
}

}  // namespace range_test
