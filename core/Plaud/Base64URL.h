#pragma once
// URL-safe Base64 (RFC 4648 with "-" and "_") without trailing "=": the form
// of the login's PKCE values and of a token's payload; and the standard form
// with padding that HTTP Basic credentials use. Decoding gives none for any
// text that is not exactly such a form; nothing here throws.

#include <optional>
#include <string>
#include <string_view>

namespace ruvel {

std::string base64URLEncode(std::string_view bytes);
// The standard alphabet ("+" and "/"), padded with "=" to a multiple of 4.
std::string base64Encode(std::string_view bytes);
// Letters, digits, "-" and "_" only ("=" included is refused); a length that
// leaves 1 when divided by 4 gives none; "" gives no bytes.
std::optional<std::string> base64URLDecode(std::string_view text);

}  // namespace ruvel
