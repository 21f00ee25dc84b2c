#pragma once
// Bytes as lowercase hexadecimal text, the form every digest is shown and stored in.

#include <cstddef>
#include <string>

namespace ruvel {

inline std::string lowercaseHex(const unsigned char* bytes, std::size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xf]);
    }
    return out;
}

}  // namespace ruvel
