#include "JSON/ObjectWriter.h"

#include <charconv>
#include <cmath>

#include "JSON/NumberFormat.h"

namespace ruvel::json {

namespace {

template <class Int>
std::string decimal(Int value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

// Scalars are built in place: this runs for every value of every document.
void ValueWriter::boolean(bool value) { node_->storage().emplace<bool>(value); }

void ValueWriter::string(std::string_view value) { node_->storage().emplace<std::string>(value); }

void ValueWriter::integer(std::int64_t value) { node_->storage().emplace<JSONValue::Number>(decimal(value)); }

void ValueWriter::unsignedInteger(std::uint64_t value) {
    node_->storage().emplace<JSONValue::Number>(decimal(value));
}

void ValueWriter::float64(double value) {
    if (!std::isfinite(value)) return null();
    node_->storage().emplace<JSONValue::Number>(NumberFormat::layout(value));
}

void ValueWriter::float32(float value) {
    if (!std::isfinite(value)) return null();
    node_->storage().emplace<JSONValue::Number>(NumberFormat::layout(value));
}

void ValueWriter::null() { node_->storage().emplace<std::nullptr_t>(nullptr); }

void ValueWriter::value(JSONValue value) { *node_ = std::move(value); }

ObjectWriter ValueWriter::object() {
    if (node_->kind() != JSONValue::Kind::object) *node_ = JSONValue::object();
    return ObjectWriter(node_->asObject());
}

ArrayWriter ValueWriter::array() {
    if (node_->kind() != JSONValue::Kind::array) *node_ = JSONValue::array();
    return ArrayWriter(node_->asArray());
}

JSONValue& ObjectWriter::member(std::string_view key) {
    for (auto& existing : *members_) {
        if (existing.key == key) {
            existing.value = JSONValue::object();
            return existing.value;
        }
    }
    return appendMember(key);
}

JSONValue& ObjectWriter::appendMember(std::string_view key) {
    // Stored objects rarely have fewer members; skips the smallest regrowths.
    if (members_->capacity() == 0) members_->reserve(4);
    return members_->emplace_back(JSONValue::Member{std::string(key), JSONValue::object()}).value;
}

void ObjectWriter::null(std::string_view key) { member(key) = JSONValue::null(); }

JSONValue& ArrayWriter::append() { return elements_->emplace_back(JSONValue::object()); }

}  // namespace ruvel::json
