#pragma once
// The trusted comment of a signature read as fields, the way minisign writes its own:
// `name:value` words separated by tabs or spaces ("timestamp:1796724000<TAB>file:update.zip").
// A word without a colon ("hashed") is no field. A publisher may add fields of his own, such
// as `version:2.5`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace signature {

struct comment_field {
    std::string name;
    std::string value;
};

struct trusted_fields {
    std::vector<comment_field> fields;  // every field, in the comment's order
    // The Unix time of the signature: the comment's one `timestamp:` field, when that is a
    // decimal number; nothing when there is none, when it is not a number or when there are
    // several.
    std::optional<std::uint64_t> timestamp;
    std::vector<std::string> versions;  // the values of every `version:` field
};

trusted_fields read_trusted_fields(std::string_view comment);

}  // namespace signature
