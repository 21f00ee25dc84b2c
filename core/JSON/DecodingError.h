#pragma once
// The failure of reading a JSON document into a typed value, and the one-line
// text shown for it. The four kinds carry the coding path from the document's
// root to the place of the failure; description() is describeDecodingError's
// text ("invalid type, expected Int at `count`", "missing field `id`",
// "invalid JSON", ...). A data-corrupted failure's own description is kept for
// debugging but never appears in that text.

#include <exception>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "JSON/AnyCodingKey.h"

namespace ruvel::json {

using CodingPath = std::vector<AnyCodingKey>;

class DecodingError : public ErrorOf<DecodingError> {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    // A value of another JSON type than `expectedType` (String, Int, Bool, ...).
    static DecodingError typeMismatch(std::string expectedType, CodingPath path);
    // null where a value of `expectedType` may not be absent.
    static DecodingError valueNotFound(std::string expectedType, CodingPath path);
    // `key` is missing from the object at `path`.
    static DecodingError keyNotFound(AnyCodingKey key, CodingPath path);
    // Not JSON at all (empty path), or a value its type's own reader refuses.
    static DecodingError dataCorrupted(CodingPath path, std::string debugDescription);

    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return path_; }
    const std::string& expectedType() const { return expectedType_; }
    const AnyCodingKey& key() const { return key_; }
    const std::string& debugDescription() const { return debugDescription_; }

    bool operator==(const DecodingError& other) const;

private:
    DecodingError(Kind kind, CodingPath path, std::string expectedType, AnyCodingKey key, std::string debugDescription);
    static std::string describe(Kind kind, const CodingPath& path, const std::string& expectedType,
                                const AnyCodingKey& key);

    Kind kind_;
    CodingPath path_;
    std::string expectedType_;
    AnyCodingKey key_;
    std::string debugDescription_;
};

// The text for any error: a DecodingError's line, "invalid JSON" for
// everything else (callers describe their other errors themselves).
std::string describeDecodingError(const std::exception& error);

// " at `transcription.keyterms[3]`", or "" for an empty path.
std::string locationText(const CodingPath& path);

}  // namespace ruvel::json
