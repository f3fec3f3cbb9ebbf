#include "signature/minisign_lines.h"

#include <sodium.h>

namespace signature {

std::optional<std::vector<std::string_view>> split_lines(std::string_view contents,
                                                         std::size_t count) {
    std::vector<std::string_view> lines;
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
    }
    while (lines.size() > count && lines.back().empty()) lines.pop_back();
    if (lines.size() != count) return std::nullopt;
    return lines;
}

std::optional<std::string_view> after_prefix(std::string_view line, std::string_view prefix) {
    if (!line.starts_with(prefix)) return std::nullopt;
    return line.substr(prefix.size());
}

bool decode_base64(std::string_view text, std::span<std::uint8_t> out) {
    // A text longer than the exact encoding cannot decode to the wanted length; refusing it
    // first keeps the decoder from reporting a mere overflow.
    const std::size_t encoded = (out.size() + 2) / 3 * 4;
    if (text.size() != encoded) return false;
    std::size_t written = 0;
    const char* end = nullptr;
    // No characters are ignored: a blank inside the text is damage, not layout.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return written == out.size() && end == text.data() + text.size();
}

}  // namespace signature
