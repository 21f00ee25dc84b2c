#pragma once
// One step of a coding path: an object member's key, or an array position
// (then `stringValue` is the position's decimal text).

#include <cstdint>
#include <optional>
#include <string>

namespace ruvel::json {

struct AnyCodingKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;

    static AnyCodingKey key(std::string text) { return {std::move(text), std::nullopt}; }
    static AnyCodingKey index(std::int64_t position) { return {std::to_string(position), position}; }

    bool operator==(const AnyCodingKey&) const = default;
};

}  // namespace ruvel::json
