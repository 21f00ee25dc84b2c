#pragma once
// The resolved JSON value tree that the writer prints: objects keep their
// members in the order they were produced, numbers hold their final text.
// Building and reading the tree never fails; the as*() accessors throw
// std::bad_variant_access when asked for another kind.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ruvel::json {

class JSONValue {
public:
    enum class Kind { boolean, number, string, array, object, null };

    struct Member;
    struct Number {
        std::string text;
        bool operator==(const Number&) const = default;
    };
    using Array = std::vector<JSONValue>;
    using Object = std::vector<Member>;
    using Storage = std::variant<bool, Number, std::string, Array, Object, std::nullptr_t>;

    JSONValue() : storage_(nullptr) {}
    explicit JSONValue(Storage storage) : storage_(std::move(storage)) {}

    static JSONValue boolean(bool value) { return JSONValue(Storage(value)); }
    // `text` must already be a JSON number (see NumberFormat.h for floats).
    static JSONValue number(std::string text) { return JSONValue(Storage(Number{std::move(text)})); }
    static JSONValue string(std::string value) { return JSONValue(Storage(std::move(value))); }
    static JSONValue array(Array elements = {});
    static JSONValue object(Object members = {});
    static JSONValue null() { return JSONValue(); }
    // The tree of a compact document as JSONWriter or SerdeJSON print it,
    // numbers keeping their text. Any other text is a programming error.
    static JSONValue readCompact(std::string_view text);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    bool asBool() const { return std::get<bool>(storage_); }
    const std::string& numberText() const { return std::get<Number>(storage_).text; }
    const std::string& asString() const { return std::get<std::string>(storage_); }
    const Array& asArray() const { return std::get<Array>(storage_); }
    Array& asArray() { return std::get<Array>(storage_); }
    const Object& asObject() const { return std::get<Object>(storage_); }
    Object& asObject() { return std::get<Object>(storage_); }

    const Storage& storage() const { return storage_; }
    Storage& storage() { return storage_; }

    bool operator==(const JSONValue& other) const;

private:
    Storage storage_;
};

struct JSONValue::Member {
    std::string key;
    JSONValue value;
    bool operator==(const Member&) const = default;
};

}  // namespace ruvel::json
