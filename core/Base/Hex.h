#pragma once
// Bytes as lowercase hexadecimal text, the form every digest is shown and stored in.

#include <cstddef>
#include <string>

namespace ruvel {

// Writes the 2 * length digits to `out`.
inline void writeLowercaseHex(const unsigned char* bytes, std::size_t length, char* out) {
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < length; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0xf];
    }
}

inline std::string lowercaseHex(const unsigned char* bytes, std::size_t length) {
    std::string out(length * 2, '\0');
    writeLowercaseHex(bytes, length, out.data());
    return out;
}

}  // namespace ruvel
