/*
 * Checks raw text once, in parsing, so that holders of an APIKey need not check it again, and
 * sends only the redacted description to streams.
 */
#include "Models/APIKey.h"

#include <ostream>

#include "Base/Text.h"

namespace ruvel {

std::string APIKey::ParseError::describe(Kind kind) {
    switch (kind) {
    case Kind::empty: return "the key is empty";
    case Kind::unexpectedCharacters: return "the key contains unexpected characters";
    }
    return "the key contains unexpected characters";
}

APIKey APIKey::parsing(std::string_view text) {
    std::string trimmed = trimmingWhitespace(text);
    if (trimmed.empty()) throw ParseError(ParseError::Kind::empty);
    // Measured after trimming: 512 bytes pass, 513 are refused.
    if (trimmed.size() > maxBytes) throw ParseError(ParseError::Kind::unexpectedCharacters);
    for (unsigned char byte : trimmed) {
        // An inner space (0x20), DEL (0x7F) and every byte of a non-ASCII character fall outside
        // these bounds.
        if (byte < 0x21 || byte > 0x7E) throw ParseError(ParseError::Kind::unexpectedCharacters);
    }
    return APIKey(std::move(trimmed));
}

std::ostream& operator<<(std::ostream& out, const APIKey& key) { return out << key.description(); }

}  // namespace ruvel
