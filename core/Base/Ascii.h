#pragma once
// ASCII case for protocol texts (header names, URLs, error codes), which no
// locale or Unicode mapping may change.

namespace ruvel {

constexpr char asciiLowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace ruvel
