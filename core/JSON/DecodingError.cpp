#include "JSON/DecodingError.h"

namespace ruvel::json {

DecodingError DecodingError::typeMismatch(std::string expectedType, CodingPath path) {
    DecodingError error(Kind::typeMismatch, std::move(path));
    error.expectedType_ = std::move(expectedType);
    return error;
}

DecodingError DecodingError::valueNotFound(std::string expectedType, CodingPath path) {
    DecodingError error(Kind::valueNotFound, std::move(path));
    error.expectedType_ = std::move(expectedType);
    return error;
}

DecodingError DecodingError::keyNotFound(AnyCodingKey key, CodingPath path) {
    DecodingError error(Kind::keyNotFound, std::move(path));
    error.key_ = std::move(key);
    return error;
}

DecodingError DecodingError::dataCorrupted(CodingPath path, std::string debugDescription) {
    DecodingError error(Kind::dataCorrupted, std::move(path));
    error.debugDescription_ = std::move(debugDescription);
    return error;
}

std::string DecodingError::description() const { return describeDecodingError(*this); }

bool DecodingError::operator==(const DecodingError& other) const {
    return kind_ == other.kind_ && path_ == other.path_ && expectedType_ == other.expectedType_ &&
           key_ == other.key_ && debugDescription_ == other.debugDescription_;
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
            if (!text.empty()) text += '.';
            text += entry.stringValue;
        }
    }
    return " at `" + text + "`";
}

std::string describeDecodingError(const std::exception& error) {
    const auto* decoding = dynamic_cast<const DecodingError*>(&error);
    if (!decoding) return "invalid JSON";
    const auto& path = decoding->codingPath();
    switch (decoding->kind()) {
    case DecodingError::Kind::typeMismatch:
        return "invalid type, expected " + decoding->expectedType() + locationText(path);
    case DecodingError::Kind::valueNotFound:
        return "invalid null, expected " + decoding->expectedType() + locationText(path);
    case DecodingError::Kind::keyNotFound:
        return "missing field `" + decoding->key().stringValue + "`" + locationText(path);
    case DecodingError::Kind::dataCorrupted:
        return path.empty() ? "invalid JSON" : "invalid value" + locationText(path);
    }
    return "invalid value";
}

}  // namespace ruvel::json
