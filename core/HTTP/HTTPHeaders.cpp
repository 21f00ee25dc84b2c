#include "HTTP/HTTPHeaders.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Base/Ascii.h"

namespace ruvel {

namespace {

bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

}  // namespace

bool headerNameEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLowered(x) == asciiLowered(y); });
}

std::string headerNameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = asciiLowered(c);
    return key;
}

bool isHTTPToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

HTTPHeaders::HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    for (const auto& [name, value] : pairs) set(name, value);
}

HTTPHeaders HTTPHeaders::assigning(std::vector<Field> fields) {
    HTTPHeaders headers;
    std::unordered_map<std::string, std::size_t> positions;
    positions.reserve(fields.size());
    for (auto& field : fields) {
        auto [at, added] = positions.try_emplace(headerNameKey(field.name), headers.fields_.size());
        if (added) {
            headers.fields_.push_back(std::move(field));
        } else {
            headers.fields_[at->second] = std::move(field);
        }
    }
    return headers;
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
    for (const auto& field : fields_) {
        if (headerNameEquals(field.name, name)) return field.value;
    }
    return std::nullopt;
}

void HTTPHeaders::set(std::string_view name, std::optional<std::string> value) {
    auto matches = [&](const Field& field) { return headerNameEquals(field.name, name); };
    auto first = std::find_if(fields_.begin(), fields_.end(), matches);
    auto position = first - fields_.begin();
    bool found = first != fields_.end();
    std::erase_if(fields_, matches);
    if (!value) return;
    Field field{std::string(name), std::move(*value)};
    if (found) {
        fields_.insert(fields_.begin() + position, std::move(field));
    } else {
        fields_.push_back(std::move(field));
    }
}

}  // namespace ruvel
