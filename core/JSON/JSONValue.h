#pragma once
// The resolved JSON value tree that the writer prints: objects keep their
// members in the order they were produced, numbers hold their final text.
// Building and reading the tree never fails; the as*() accessors throw
// std::bad_variant_access when asked for another kind. Copying, comparing,
// printing and destroying work without recursion, so a tree of any depth is safe.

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

    // The special members are defined below Member, which must be complete
    // before the storage can be built or destroyed.
    JSONValue();
    explicit JSONValue(Storage storage);
    JSONValue(const JSONValue& other);
    JSONValue(JSONValue&& other) noexcept;
    JSONValue& operator=(const JSONValue& other);
    JSONValue& operator=(JSONValue&& other) noexcept;
    ~JSONValue();

    static JSONValue boolean(bool value);
    // `text` must already be a JSON number (see NumberFormat.h for floats).
    static JSONValue number(std::string text);
    static JSONValue string(std::string value);
    static JSONValue array(Array elements);
    static JSONValue object(Object members);
    // Empty ones.
    static JSONValue array();
    static JSONValue object();
    static JSONValue null();
    // The tree of a compact document as JSONWriter or SerdeJSON print it,
    // numbers keeping their text. Any other text is a programming error.
    static JSONValue readCompact(std::string_view text);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    bool asBool() const;
    const std::string& numberText() const;
    const std::string& asString() const;
    const Array& asArray() const;
    Array& asArray();
    const Object& asObject() const;
    Object& asObject();

    const Storage& storage() const { return storage_; }
    Storage& storage() { return storage_; }

    bool operator==(const JSONValue& other) const;

private:
    // Whether this is an array or object with at least one element or member.
    bool hasChildren() const;

    Storage storage_;
};

struct JSONValue::Member {
    std::string key;
    JSONValue value;
    bool operator==(const Member&) const = default;
};

inline JSONValue::JSONValue() : storage_(nullptr) {}
inline JSONValue::JSONValue(Storage storage) : storage_(std::move(storage)) {}
inline JSONValue::JSONValue(JSONValue&& other) noexcept = default;
inline JSONValue& JSONValue::operator=(JSONValue&& other) noexcept = default;

inline JSONValue JSONValue::boolean(bool value) { return JSONValue(Storage(value)); }
inline JSONValue JSONValue::number(std::string text) { return JSONValue(Storage(Number{std::move(text)})); }
inline JSONValue JSONValue::string(std::string value) { return JSONValue(Storage(std::move(value))); }
inline JSONValue JSONValue::null() { return JSONValue(); }

inline bool JSONValue::asBool() const { return std::get<bool>(storage_); }
inline const std::string& JSONValue::numberText() const { return std::get<Number>(storage_).text; }
inline const std::string& JSONValue::asString() const { return std::get<std::string>(storage_); }
inline const JSONValue::Array& JSONValue::asArray() const { return std::get<Array>(storage_); }
inline JSONValue::Array& JSONValue::asArray() { return std::get<Array>(storage_); }
inline const JSONValue::Object& JSONValue::asObject() const { return std::get<Object>(storage_); }
inline JSONValue::Object& JSONValue::asObject() { return std::get<Object>(storage_); }

}  // namespace ruvel::json
