#pragma once
// The one place for Unicode rules on UTF-8 text: scalar properties, trimming,
// canonical composition and user-perceived characters (extended grapheme
// clusters). Nothing here fails: an ill-formed UTF-8 sequence counts as one
// U+FFFD scalar that has none of the properties below, and trimming never
// removes or alters such bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ruvel {

// Unicode White_Space property: exactly the blanks and the line breaks below.
bool isWhiteSpace(char32_t scalar);
// General category Cc.
bool isControl(char32_t scalar);
// General category Cf.
bool isFormat(char32_t scalar);
// Blanks: general category Zs and the tab.
bool isBlank(char32_t scalar);
// Line breaks: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t scalar);

bool isValidUTF8(std::string_view text);
// The scalars of a text; each ill-formed sequence becomes U+FFFD.
std::u32string scalars(std::string_view text);
void appendScalar(std::string& out, char32_t scalar);
// Bytes read from outside as UTF-8 text: each ill-formed sequence becomes U+FFFD.
std::string replacingInvalidUTF8(std::string_view bytes);

// Drops leading, then trailing scalars matching `drop`.
std::string trimmingScalars(std::string_view text, bool (*drop)(char32_t));
// Drops leading and trailing scalars with the White_Space property; inner ones stay.
std::string trimmingWhitespace(std::string_view text);
// The part of `text` that trimmingWhitespace keeps, without a copy.
std::string_view trimmedWhitespace(std::string_view text);

// Canonical composition (NFC).
std::string nfc(std::string_view text);
// Equal under canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The full Unicode lower-case mapping of the root locale: no language's
// tailoring, and lengths may change ("İ" becomes "i" and U+0307).
std::string unicodeLowercased(std::string_view text);
// The text with only its first character lowered by that mapping; a
// character without a lower case stays as it is.
std::string lowercasingFirstCharacter(std::string_view text);

// The user-perceived characters of a text, as views into it.
std::vector<std::string_view> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);
// A character is white space when its first scalar has the White_Space property.
bool isWhiteSpaceCharacter(std::string_view character);

// The pieces between runs of white space characters, as views into `text`;
// no piece is empty.
std::vector<std::string_view> splittingAtWhitespace(std::string_view text);

// Splits at white space characters, drops empty pieces and joins the rest
// with one U+0020: no white space at either end, no runs of it inside.
std::string collapsingWhitespace(std::string_view text);

}  // namespace ruvel
