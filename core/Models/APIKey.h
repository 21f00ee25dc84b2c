#pragma once
// A validated API key: 1 to 512 bytes of printable ASCII without the space,
// made only by `APIKey::parsing`, which trims white space first and fails with
// `APIKey::ParseError`. Every printed form is "APIKey(<redacted>)"; `expose()`
// is the one way to the value, for building an authentication header.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "Base/Error.h"

namespace ruvel {

class APIKey {
public:
    class ParseError : public ErrorOf<ParseError> {
    public:
        enum class Kind { empty, unexpectedCharacters };

        // "the key is empty" or "the key contains unexpected characters".
        explicit ParseError(Kind kind) : ErrorOf(describe(kind)), kind_(kind) {}
        Kind kind() const { return kind_; }
        bool operator==(const ParseError& other) const { return kind_ == other.kind_; }

    private:
        static std::string describe(Kind kind);

        Kind kind_;
    };

    static constexpr std::size_t maxBytes = 512;
    static constexpr std::string_view environmentVariable = "ELEVEN_LABS_API_KEY";

    static APIKey parsing(std::string_view text);

    const std::string& expose() const { return value_; }
    std::string description() const { return "APIKey(<redacted>)"; }

    bool operator==(const APIKey&) const = default;

private:
    explicit APIKey(std::string value) : value_(std::move(value)) {}

    std::string value_;
};

std::ostream& operator<<(std::ostream& out, const APIKey& key);

}  // namespace ruvel

template <>
struct std::hash<ruvel::APIKey> {
    std::size_t operator()(const ruvel::APIKey& key) const noexcept { return std::hash<std::string>()(key.expose()); }
};
