/*
 * Builds decoding errors together with their one-line text. Each factory fills only the fields its
 * kind uses and leaves the others empty; the private constructor has describe compose the message
 * for the ErrorOf base, with locationText supplying the place.
 */
#include "JSON/DecodingError.h"

namespace ruvel::json {

// The base is initialised before the members, so describe, which is static, reads the parameters
// while they are still intact; only then are they moved into the fields.
DecodingError::DecodingError(Kind kind, CodingPath path, std::string expectedType, AnyCodingKey key,
                             std::string debugDescription)
    : ErrorOf(describe(kind, path, expectedType, key)),
      kind_(kind),
      path_(std::move(path)),
      expectedType_(std::move(expectedType)),
      key_(std::move(key)),
      debugDescription_(std::move(debugDescription)) {}

DecodingError DecodingError::typeMismatch(std::string expectedType, CodingPath path) {
    return DecodingError(Kind::typeMismatch, std::move(path), std::move(expectedType), {}, {});
}

DecodingError DecodingError::valueNotFound(std::string expectedType, CodingPath path) {
    return DecodingError(Kind::valueNotFound, std::move(path), std::move(expectedType), {}, {});
}

DecodingError DecodingError::keyNotFound(AnyCodingKey key, CodingPath path) {
    return DecodingError(Kind::keyNotFound, std::move(path), {}, std::move(key), {});
}

DecodingError DecodingError::dataCorrupted(CodingPath path, std::string debugDescription) {
    return DecodingError(Kind::dataCorrupted, std::move(path), {}, {}, std::move(debugDescription));
}

// Debug descriptions count as well, so two errors with the same one-line text can still be
// unequal.
bool DecodingError::operator==(const DecodingError& other) const {
    return kind_ == other.kind_ && path_ == other.path_ && expectedType_ == other.expectedType_ && key_ == other.key_ &&
           debugDescription_ == other.debugDescription_;
}

std::string locationText(const CodingPath& path) {
    if (path.empty()) return {};
    std::string text;
    for (const auto& entry : path) {
        if (entry.intValue) {
            text += '[';
            text += std::to_string(*entry.intValue);
            text += ']';
        } else {
            // A dot goes only between a key and earlier text: key a, index 3, key b give "a[3].b",
            // and a leading index gives "[0].id".
            if (!text.empty()) text += '.';
            text += entry.stringValue;
        }
    }
    return " at `" + text + "`";
}

std::string DecodingError::describe(Kind kind, const CodingPath& path, const std::string& expectedType,
                                    const AnyCodingKey& key) {
    switch (kind) {
    case Kind::typeMismatch: return "invalid type, expected " + expectedType + locationText(path);
    case Kind::valueNotFound: return "invalid null, expected " + expectedType + locationText(path);
    case Kind::keyNotFound: return "missing field `" + key.stringValue + "`" + locationText(path);
    // A value refused at the root has an empty path too, so it also reads "invalid JSON".
    case Kind::dataCorrupted: return path.empty() ? "invalid JSON" : "invalid value" + locationText(path);
    }
    return "invalid value";
}

std::string describeDecodingError(const std::exception& error) {
    // The pointer form of dynamic_cast yields null for another exception type, where the reference
    // form would throw.
    const auto* decoding = dynamic_cast<const DecodingError*>(&error);
    return decoding ? decoding->description() : "invalid JSON";
}

}  // namespace ruvel::json
