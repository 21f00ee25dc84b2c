/*
 * Classifies Unicode scalars, checks and repairs UTF-8, and trims, normalises, lowercases and
 * splits text, with ICU supplying the Unicode data. Trimming decodes single scalars at both ends,
 * while splitting at whitespace and lowercasing the first character go through graphemes(), so
 * that they cut only between whole clusters. Results given as string views point into the caller's
 * text, which must outlive them. Between calls the code keeps a prototype break iterator and a
 * clone of it for each thread that needed one.
 */
#include "Base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace ruvel {

namespace {

bool hasCategory(char32_t scalar, std::uint32_t mask) {
    // The macro turns the scalar's general category into a single bit, so one mask can name
    // several categories.
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & mask) != 0;
}

// Lets a unique_ptr close the UText, so that the early returns in graphemes() release it too.
struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// Character break iterators are costly to make: each thread clones one prototype once.
icu::BreakIterator& characterIterator() {
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) std::abort();  // the ICU data is part of the library
        return it;
    }();
    // An iterator holds its current text and position, so threads cannot share one.
    thread_local const std::unique_ptr<icu::BreakIterator> own(prototype->clone());
    return *own;
}

}  // namespace

bool isWhiteSpace(char32_t scalar) {
    // The property's only ASCII members, without a table look-up.
    if (scalar < 0x80) return scalar == U' ' || (scalar >= U'\t' && scalar <= U'\r');
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isControl(char32_t scalar) { return hasCategory(scalar, U_GC_CC_MASK); }

bool isFormat(char32_t scalar) { return hasCategory(scalar, U_GC_CF_MASK); }

// The space separators (Zs) leave out line ends; the tab counts as a control character in Unicode
// and has to be named apart.
bool isBlank(char32_t scalar) { return scalar == U'\t' || hasCategory(scalar, U_GC_ZS_MASK); }

// The range covers LF, VT, FF and CR; the others are NEL and the line and paragraph separators.
bool isNewline(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // The decoding index has 32 bits. A text too long for it changes value in the cast and is
    // reported as invalid, even if well-formed.
    if (static_cast<std::size_t>(length) != text.size()) return false;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::u32string scalars(std::string_view text) {
    std::u32string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i < length;) {
        UChar32 c = 0;
        // Ill-formed bytes become U+FFFD instead of ending the loop: "a", a stray 0xFF and "b"
        // give three scalars.
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

void appendScalar(std::string& out, char32_t scalar) {
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(scalar), error);
    // Surrogates and values above 0x10FFFF have no UTF-8 form; U+FFFD is written in their place.
    if (error) {
        length = 0;
        U8_APPEND_UNSAFE(buffer, length, 0xFFFD);
    }
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string replacingInvalidUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string text;
    for (char32_t scalar : scalars(bytes)) appendScalar(text, scalar);
    return text;
}

namespace {

// Ill-formed bytes stop the trimming at either end and are kept, so `drop` sees only decoded
// scalars. Text that is dropped entirely gives an empty view.
std::string_view trimmedScalars(std::string_view text, bool (*drop)(char32_t)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    std::int64_t start = 0;
    while (start < length) {
        std::int64_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !drop(static_cast<char32_t>(c))) break;
        start = next;
    }
    std::int64_t end = length;
    while (end > start) {
        // Step back to the lead byte of the last sequence, then decode it forward:
        // it must be well-formed and end exactly at `end`.
        std::int64_t lead = end - 1;
        while (lead > start && end - lead < U8_MAX_LENGTH && U8_IS_TRAIL(bytes[lead])) --lead;
        // With "a" and U+3000 (E3 80 80), `end` is 4: `lead` steps from 3 back to 1, decoding ends
        // at 4 again, and if the scalar is dropped `end` becomes 1.
        std::int64_t next = lead;
        UChar32 c = 0;
        U8_NEXT(bytes, next, end, c);
        if (c < 0 || next != end || !drop(static_cast<char32_t>(c))) break;
        end = lead;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::string trimmingScalars(std::string_view text, bool (*drop)(char32_t)) {
    return std::string(trimmedScalars(text, drop));
}

std::string trimmingWhitespace(std::string_view text) { return std::string(trimmedScalars(text, isWhiteSpace)); }

// Unlike trimmingWhitespace(), this copies nothing: the view lasts only as long as the caller's
// text.
std::string_view trimmedWhitespace(std::string_view text) { return trimmedScalars(text, isWhiteSpace); }

// Falls back to the text unchanged when ICU reports a failure, so callers get no sign of one.
std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    // ICU functions do nothing when handed a status that already holds a failure, so one left by
    // the check must be cleared first.
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
    normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

// Equal bytes skip the normalising. Otherwise U+00E9 and "e" with U+0301 match, as both become C3
// A9.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

std::string unicodeLowercased(std::string_view text) {
    const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    std::string out;
    // The root locale keeps the result independent of the user's language: "I" becomes "i", even
    // on a Turkish system. The round trip through UTF-16 turns ill-formed bytes into U+FFFD.
    icu::UnicodeString::fromUTF8(piece).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string lowercasingFirstCharacter(std::string_view text) {
    const std::vector<std::string_view> characters = graphemes(text);
    if (characters.empty()) return {};
    // The rest is cut by the original cluster's size, as the lowercase form may take a different
    // number of bytes.
    return unicodeLowercased(characters.front()) + std::string(text.substr(characters.front().size()));
}

// The views are in order and adjacent, and together cover the whole text; splittingAtWhitespace()
// relies on this.
std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    // In ASCII every character is a cluster of its own, except CR LF.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // "a\r\nb" gives three clusters: "a", the CR LF pair and "b".
            const bool pair = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            out.push_back(text.substr(i, pair ? 2 : 1));
            if (pair) ++i;
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    // If ICU fails, the whole text counts as one cluster, so nothing is lost.
    if (U_FAILURE(status)) return {text};
    icu::BreakIterator& it = characterIterator();
    it.setText(utext.get(), status);
    if (U_FAILURE(status)) return {text};
    std::int32_t start = it.first();
    for (std::int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
        // Boundaries in a UTF-8 UText are byte offsets, so they slice `text` directly: "e",
        // U+0301, "x" has boundaries 0, 3 and 4, giving clusters of 3 and 1 bytes.
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    // Leave no pointer into `text` behind in the shared iterator.
    it.setText(icu::UnicodeString());
    return out;
}

std::size_t graphemeCount(std::string_view text) { return graphemes(text).size(); }

// The first scalar decides for the whole cluster, so CR LF counts, and so does a space carrying a
// combining mark. Ill-formed first bytes do not.
bool isWhiteSpaceCharacter(std::string_view character) {
    if (character.empty()) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(character.data());
    std::int32_t i = 0;
    UChar32 first = 0;
    // One scalar takes at most U8_MAX_LENGTH bytes, so the rest of a long cluster need not be
    // looked at.
    U8_NEXT(bytes, i, static_cast<std::int32_t>(std::min<std::size_t>(character.size(), U8_MAX_LENGTH)), first);
    return first >= 0 && isWhiteSpace(static_cast<char32_t>(first));
}

// A null `pieceStart` means no piece is open, so leading, trailing and repeated whitespace yields
// no empty pieces: " a  bc " gives "a" and "bc".
std::vector<std::string_view> splittingAtWhitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    const char* pieceStart = nullptr;
    const char* pieceEnd = nullptr;
    for (std::string_view character : graphemes(text)) {
        if (isWhiteSpaceCharacter(character)) {
            if (pieceStart) pieces.emplace_back(pieceStart, static_cast<std::size_t>(pieceEnd - pieceStart));
            pieceStart = nullptr;
            continue;
        }
        if (!pieceStart) pieceStart = character.data();
        pieceEnd = character.data() + character.size();
    }
    // Text that does not end in whitespace leaves its last piece open.
    if (pieceStart) pieces.emplace_back(pieceStart, static_cast<std::size_t>(pieceEnd - pieceStart));
    return pieces;
}

std::string collapsingWhitespace(std::string_view text) {
    std::string out;
    for (std::string_view piece : splittingAtWhitespace(text)) {
        // Pieces are never empty, so an empty `out` means the first one: "  a \n b" becomes "a b".
        if (!out.empty()) out.push_back(' ');
        out.append(piece);
    }
    return out;
}

}  // namespace ruvel
