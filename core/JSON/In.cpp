#include "JSON/In.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "JSON/NumberFormat.h"

namespace ruvel::json {

namespace detail {

struct PathNode {
    std::shared_ptr<const PathNode> parent;
    std::string_view key;
    std::int64_t index;  // -1 for a key
};

}  // namespace detail

namespace {

constexpr std::int64_t keySegment = -1;
constexpr std::int64_t rootSegment = -2;
// Deeper documents are refused by value() rather than overflowing the stack.
constexpr int maxTreeDepth = 512;

using Document = In::Document;

// 2^63 as a double: the first value past the signed 64-bit range.
constexpr double twoToThe63 = 9223372036854775808.0;

}  // namespace

In::In(std::shared_ptr<const Document> document, const Document* node, std::shared_ptr<const detail::PathNode> parent,
       std::string_view key, std::int64_t index)
    : document_(std::move(document)), node_(node), parent_(std::move(parent)), key_(key), index_(index) {}

In In::parse(std::string_view bytes) {
    std::shared_ptr<Document> document;
    try {
        document = std::make_shared<Document>(Document::parse(bytes.begin(), bytes.end()));
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError::dataCorrupted({}, error.what());
    }
    const Document* root = document.get();
    return In(std::move(document), root, nullptr, {}, rootSegment);
}

std::shared_ptr<const detail::PathNode> In::selfPath() const {
    if (index_ == rootSegment) return parent_;
    if (!self_) self_ = std::make_shared<const detail::PathNode>(detail::PathNode{parent_, key_, index_});
    return self_;
}

In In::child(const Document* node, std::string_view key, std::int64_t index) const {
    return In(document_, node, selfPath(), key, index);
}

CodingPath In::codingPath() const {
    CodingPath path;
    for (auto node = selfPath(); node; node = node->parent) {
        path.push_back(node->index == keySegment ? AnyCodingKey::key(std::string(node->key))
                                                 : AnyCodingKey::index(node->index));
    }
    return CodingPath(path.rbegin(), path.rend());
}

void In::corrupted(std::string description) const {
    throw DecodingError::dataCorrupted(codingPath(), std::move(description));
}

void In::mismatch(const char* expectedType) const {
    if (node_->is_null()) throw DecodingError::valueNotFound(expectedType, codingPath());
    throw DecodingError::typeMismatch(expectedType, codingPath());
}

bool In::isNull() const { return node_->is_null(); }
bool In::isObject() const { return node_->is_object(); }
bool In::isArray() const { return node_->is_array(); }

In In::operator[](std::string_view key) const {
    if (!node_->is_object()) mismatch("Object");
    auto found = node_->find(key);
    if (found == node_->end()) throw DecodingError::keyNotFound(AnyCodingKey::key(std::string(key)), codingPath());
    return child(&found.value(), found.key(), keySegment);
}

std::optional<In> In::optional(std::string_view key) const {
    if (!node_->is_object()) mismatch("Object");
    auto found = node_->find(key);
    if (found == node_->end() || found->is_null()) return std::nullopt;
    return child(&found.value(), found.key(), keySegment);
}

std::string In::string() const {
    if (!node_->is_string()) mismatch("String");
    return node_->get_ref<const std::string&>();
}

bool In::boolean() const {
    if (!node_->is_boolean()) mismatch("Bool");
    return node_->get<bool>();
}

std::int64_t In::signedValue(std::int64_t lowest, std::int64_t highest, const char* name) const {
    if (node_->is_number_unsigned()) {
        auto value = node_->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(highest)) return static_cast<std::int64_t>(value);
    } else if (node_->is_number_integer()) {
        auto value = node_->get<std::int64_t>();
        if (value >= lowest && value <= highest) return value;
    } else if (node_->is_number_float()) {
        double value = node_->get<double>();
        if (std::trunc(value) == value && value >= -twoToThe63 && value < twoToThe63) {
            auto whole = static_cast<std::int64_t>(value);
            if (whole >= lowest && whole <= highest) return whole;
        }
    } else {
        mismatch(name);
    }
    corrupted(std::string("number ") + node_->dump() + " does not fit in " + name);
}

std::uint64_t In::unsignedValue(std::uint64_t highest, const char* name) const {
    if (node_->is_number_unsigned()) {
        auto value = node_->get<std::uint64_t>();
        if (value <= highest) return value;
    } else if (node_->is_number_integer()) {
        auto value = node_->get<std::int64_t>();
        if (value >= 0 && static_cast<std::uint64_t>(value) <= highest) return static_cast<std::uint64_t>(value);
    } else if (node_->is_number_float()) {
        double value = node_->get<double>();
        if (std::trunc(value) == value && value >= 0 && value < 2 * twoToThe63) {
            auto whole = static_cast<std::uint64_t>(value);
            if (whole <= highest) return whole;
        }
    } else {
        mismatch(name);
    }
    corrupted(std::string("number ") + node_->dump() + " does not fit in " + name);
}

double In::float64() const {
    if (!node_->is_number()) mismatch("Double");
    return node_->get<double>();
}

float In::float32() const {
    if (!node_->is_number()) mismatch("Float");
    double value = node_->get<double>();
    if (std::fabs(value) > std::numeric_limits<float>::max()) {
        corrupted("number " + node_->dump() + " does not fit in Float");
    }
    return static_cast<float>(value);
}

std::vector<In> In::array() const {
    if (!node_->is_array()) mismatch("Array");
    std::vector<In> elements;
    elements.reserve(node_->size());
    auto self = selfPath();
    std::int64_t index = 0;
    for (const auto& element : *node_) elements.push_back(In(document_, &element, self, {}, index++));
    return elements;
}

std::vector<std::pair<std::string, In>> In::members() const {
    if (!node_->is_object()) mismatch("Object");
    std::vector<std::pair<std::string, In>> members;
    members.reserve(node_->size());
    auto self = selfPath();
    for (auto it = node_->begin(); it != node_->end(); ++it) {
        members.emplace_back(it.key(), In(document_, &it.value(), self, it.key(), keySegment));
    }
    return members;
}

std::vector<std::string> In::keys() const {
    if (!node_->is_object()) mismatch("Object");
    std::vector<std::string> keys;
    keys.reserve(node_->size());
    for (auto it = node_->begin(); it != node_->end(); ++it) keys.push_back(it.key());
    return keys;
}

namespace {

JSONValue treeOf(const Document& node, int depth, const In& at) {
    if (depth > maxTreeDepth) at.corrupted("nesting too deep");
    switch (node.type()) {
    case nlohmann::json::value_t::boolean:
        return JSONValue::boolean(node.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return JSONValue::number(std::to_string(node.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
        return JSONValue::number(std::to_string(node.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float:
        return JSONValue::number(NumberFormat::layout(node.get<double>()));
    case nlohmann::json::value_t::string:
        return JSONValue::string(node.get<std::string>());
    case nlohmann::json::value_t::array: {
        JSONValue::Array elements;
        elements.reserve(node.size());
        for (const auto& element : node) elements.push_back(treeOf(element, depth + 1, at));
        return JSONValue::array(std::move(elements));
    }
    case nlohmann::json::value_t::object: {
        JSONValue::Object members;
        members.reserve(node.size());
        for (auto it = node.begin(); it != node.end(); ++it) {
            members.push_back(JSONValue::Member{it.key(), treeOf(it.value(), depth + 1, at)});
        }
        return JSONValue::object(std::move(members));
    }
    default:
        return JSONValue::null();
    }
}

}  // namespace

JSONValue In::value() const { return treeOf(*node_, 0, *this); }

}  // namespace ruvel::json
