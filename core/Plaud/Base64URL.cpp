/*
 * Turns bytes into Base64 text and back, six bits per character. Both encoders share one loop and
 * differ only in alphabet and padding; the decoder collects sextets in a small accumulator and
 * writes a byte whenever eight bits are there.
 */
#include "Plaud/Base64URL.h"

#include <cstdint>

namespace ruvel {

namespace {

constexpr std::string_view urlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view standardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Unpadded: the caller pads when its form asks for it.
std::string encode(std::string_view bytes, std::string_view alphabet) {
    std::string text;
    // Rounds up to whole groups: 32 bytes reserve 44 characters, though 43 are written before
    // padding.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                              static_cast<std::uint8_t>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(group >> shift) & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The last one or two bytes sit at the top of the 24-bit group with zeros below: the
        // single byte 0x4D gives sextets 19 and 16, so "TQ".
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
        if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        // One byte gives two characters, two bytes give three.
        for (std::size_t k = 0; k <= rest; ++k) text += alphabet[(group >> (18 - 6 * k)) & 63];
    }
    return text;
}

}  // namespace

std::string base64URLEncode(std::string_view bytes) { return encode(bytes, urlAlphabet); }

std::string base64Encode(std::string_view bytes) {
    std::string text = encode(bytes, standardAlphabet);
    // The outer % 4 turns a gap of 4 into 0: 43 characters get one "=", 44 get none.
    text.append((4 - text.size() % 4) % 4, '=');
    return text;
}

std::optional<std::string> base64URLDecode(std::string_view text) {
    // A single leftover character carries six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        int value = sextet(c);
        if (value < 0) return std::nullopt;
        // The mask drops bits long since written out; at most 12 still matter here, as no more
        // than 6 wait between characters.
        group = (group << 6 | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

}  // namespace ruvel
