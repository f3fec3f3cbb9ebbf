// The system's side of text on Windows: the ANSI code page (GetACP) and case mapping.

#include <windows.h>

#include <string>

#include "host/text.h"

namespace host {
namespace {

// The characters of `bytes` in the ANSI code page; false when a byte is not defined there.
bool decode(std::string_view bytes, ustring& out) {
    if (bytes.empty()) return true;
    const int size = static_cast<int>(bytes.size());
    const int length =
        ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) return false;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), length);
    out.append(reinterpret_cast<const char16_t*>(text.data()), text.size());
    return true;
}

// `text` (no escapes in it) in the ANSI code page; what it cannot express becomes '?'.
void encode(ustring_view text, std::string& out) {
    if (text.empty()) return;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, size, nullptr, 0, "?", nullptr);
    if (length <= 0) {
        out.append(text.size(), '?');
        return;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, size, bytes.data(), length, "?",
                          nullptr);
    out += bytes;
}

template <typename Map>
ustring map_case(ustring_view text, Map map) {
    ustring out(text);
    for (auto& c : out) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates: no case of their own
        c = map(c);
    }
    return out;
}

}  // namespace

ustring from_codepage(std::string_view bytes) {
    ustring out;
    if (decode(bytes, out)) return out;
    // Character by character: a byte the code page does not define is escaped like an
    // invalid UTF-8 byte, and a lead byte takes its trail byte with it.
    const UINT code_page = ::GetACP();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t length =
            ::IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[i])) && i + 1 < bytes.size() ? 2
                                                                                               : 1;
        if (!decode(bytes.substr(i, length), out)) {
            for (std::size_t k = 0; k < length; ++k)
                out.push_back(
                    static_cast<char16_t>(escape_base + static_cast<unsigned char>(bytes[i + k])));
        }
        i += length - 1;
    }
    return out;
}

std::string to_codepage(ustring_view text) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_escaped_byte(text[i])) continue;
        encode(text.substr(start, i - start), out);
        if (i < text.size()) out.push_back(static_cast<char>(text[i] - escape_base));
        start = i + 1;
    }
    return out;
}

// Simple one-to-one case mapping, the same for every locale.
ustring upper(ustring_view text) {
    return map_case(text, [](char16_t c) {
        wchar_t one = static_cast<wchar_t>(c);
        ::CharUpperBuffW(&one, 1);
        return static_cast<char16_t>(one);
    });
}

ustring lower(ustring_view text) {
    return map_case(text, [](char16_t c) {
        wchar_t one = static_cast<wchar_t>(c);
        ::CharLowerBuffW(&one, 1);
        return static_cast<char16_t>(one);
    });
}

}  // namespace host
