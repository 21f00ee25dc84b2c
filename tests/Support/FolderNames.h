#pragma once
// Names a recording's folder can have, as the archive makes them from titles
// in any language: letters beyond ASCII of every kind, and the characters an
// address treats specially. Every place that hands a recording's path to a
// library or another program is tried with each; what it hands on
// percent-encoded is read back byte by byte.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ruvel::test {

struct FolderName {
    const char* kind;
    std::string name;
};

inline const std::vector<FolderName> folderNames = {
    {"plain ASCII", "2025-03-14_0930 Budget plain"},
    {"an accent", "2025-03-14_0930 Café"},
    {"Czech", "2025-03-14_0930 Porada – příští kroky, úkoly"},
    {"German", "2025-03-14_0930 Kickoff Müller"},
    {"CJK", "2025-03-14_0930 会议记录 회의 議事録"},
    {"an emoji", "2025-03-14_0930 Budget 😀"},
    {"right to left", "2025-03-14_0930 اجتماع الفريق שלום"},
    {"a percent sign", "2025-03-14_0930 100% done"},
    {"an escape that is none", "2025-03-14_0930 a%20b%C3%A9 %zz"},
    {"a hash", "2025-03-14_0930 Take #2"},
    {"a question mark", "2025-03-14_0930 Why? Because"},
    {"a plus", "2025-03-14_0930 C++ and a+b"},
    {"spaces", "2025-03-14_0930 spaces & more, semi;colon"},
};

// A percent-encoded path decoded byte by byte, as the desktop's openers and a
// restore from the trash read what they are handed: every "%XX" is the byte
// XX. None when a "%" is not followed by two hexadecimal digits.
inline std::optional<std::string> percentDecoded(std::string_view encoded) {
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded += encoded[i];
            continue;
        }
        const std::string_view digits = encoded.substr(i + 1, 2);
        unsigned byte = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), byte, 16);
        if (digits.size() != 2 || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        decoded += static_cast<char>(byte);
        i += 2;
    }
    return decoded;
}

}  // namespace ruvel::test
