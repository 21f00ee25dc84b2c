#pragma once
// Writing stored types as JSON. A type that is a JSON object has
//     void encode(json::ObjectWriter& w) const;
// a type stored as a single value (a timestamp text, an enum's raw value) has
//     void encode(json::ValueWriter& w) const;
// and SerdeJSON (SerdeJSON.h) turns either into bytes.
//
//     void Entry::encode(json::ObjectWriter& w) const {
//         w.field("id", id);                           // string, bool, integer, double, float
//         w.field("started_at", startedAt);            // any encodable type, nested
//         w.field("title", title, json::Absent::omit);  // optional: left out when absent
//         w.field("error", error, json::Absent::null);  // optional: null when absent
//         w.field("tags", tags);                       // vectors, string-keyed maps (sorted by bytes)
//         w.field("kind", kindTable.toRaw(kind));      // enum by its raw value
//         w.array("turns", [&](json::ArrayWriter& a) { for (auto& t : turns) a.add(t); });
//     }
//
// Members keep the position of their first write and the value of their last.
// 64-bit floats are laid out with the -5...15 exponent window, 32-bit floats
// with -6...12; infinite and NaN values are written as null. An encode
// function may throw; the error leaves the SerdeJSON call unchanged.
// A nested writer handed to a callback is valid only inside that callback.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "JSON/JSONValue.h"
#include "JSON/Traits.h"

namespace ruvel::json {

class ValueWriter;
class ObjectWriter;
class ArrayWriter;

// What an absent optional member becomes.
enum class Absent { null, omit };

template <class T>
concept ObjectEncodable = requires(const T& value, ObjectWriter& w) { value.encode(w); };
template <class T>
concept ValueEncodable = requires(const T& value, ValueWriter& w) { value.encode(w); };

// Writes one value into one node of the tree (the single-value container).
// A node that nothing is written into becomes "{}"; writing twice keeps the last.
class ValueWriter {
public:
    explicit ValueWriter(JSONValue& node) : node_(&node) {}

    void boolean(bool value);
    void string(std::string_view value);
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    void float64(double value);
    void float32(float value);
    void null();
    void value(JSONValue value);
    // Turns the node into an object (keeping its members when it is one) or an array.
    ObjectWriter object();
    ArrayWriter array();

    // Any encodable value: the scalars above, JSONValue, std::optional (absent
    // is null), std::vector, string-keyed maps, and types with encode().
    template <class T>
    void encode(const T& value);

private:
    JSONValue* node_;
};

// Writes the members of one object (the keyed container).
class ObjectWriter {
public:
    explicit ObjectWriter(JSONValue::Object& members) : members_(&members) {}

    template <class T>
    void field(std::string_view key, const T& value) {
        static_assert(!detail::IsOptional<T>::value,
                      "say what an absent value becomes: field(key, value, json::Absent::null or ::omit)");
        ValueWriter(member(key)).encode(value);
    }
    template <class T>
    void field(std::string_view key, const std::optional<T>& value, Absent absent) {
        if (value) {
            ValueWriter(member(key)).encode(*value);
        } else if (absent == Absent::null) {
            null(key);
        }
    }
    void field(std::string_view key, const char* value) { field(key, std::string_view(value)); }
    void null(std::string_view key);

    // A nested object or array under `key`, filled by `fill`.
    template <class Fill>
    void object(std::string_view key, Fill&& fill) {
        ObjectWriter nested = ValueWriter(member(key)).object();
        fill(nested);
    }
    template <class Fill>
    void array(std::string_view key, Fill&& fill);

    // A fresh node for `key`: appended at the end when the key is new,
    // otherwise replacing the earlier value in its place.
    JSONValue& member(std::string_view key);
    // Appends without looking for an earlier member: only for keys known to be new.
    JSONValue& appendMember(std::string_view key);

private:
    JSONValue::Object* members_;
};

// Writes the elements of one array (the unkeyed container).
class ArrayWriter {
public:
    explicit ArrayWriter(JSONValue::Array& elements) : elements_(&elements) {}

    // Any encodable value; an absent optional becomes null.
    template <class T>
    void add(const T& value) {
        ValueWriter(append()).encode(value);
    }
    void add(const char* value) { add(std::string_view(value)); }
    void addNull() { append() = JSONValue::null(); }

    template <class Fill>
    void object(Fill&& fill) {
        ObjectWriter nested = ValueWriter(append()).object();
        fill(nested);
    }
    template <class Fill>
    void array(Fill&& fill) {
        ArrayWriter nested = ValueWriter(append()).array();
        fill(nested);
    }

    std::size_t count() const { return elements_->size(); }
    void reserve(std::size_t count) { elements_->reserve(elements_->size() + count); }
    // A fresh node appended at the end.
    JSONValue& append();

private:
    JSONValue::Array* elements_;
};

template <class Fill>
void ObjectWriter::array(std::string_view key, Fill&& fill) {
    ArrayWriter nested = ValueWriter(member(key)).array();
    fill(nested);
}

template <class T>
void ValueWriter::encode(const T& value) {
    if constexpr (std::is_same_v<T, JSONValue>) {
        this->value(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        boolean(value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
        null();
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        string(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        integer(value);
    } else if constexpr (std::is_integral_v<T>) {
        unsignedInteger(value);
    } else if constexpr (std::is_same_v<T, double>) {
        float64(value);
    } else if constexpr (std::is_same_v<T, float>) {
        float32(value);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value) {
            encode(*value);
        } else {
            null();
        }
    } else if constexpr (detail::IsVector<T>::value) {
        ArrayWriter elements = array();
        elements.reserve(value.size());
        for (const auto& element : value) elements.add(element);
    } else if constexpr (detail::IsStringMap<T>::value) {
        // std::string orders by unsigned bytes: already the order to write.
        ObjectWriter members = object();
        for (const auto& [key, element] : value) ValueWriter(members.appendMember(key)).encode(element);
    } else if constexpr (detail::IsUnorderedStringMap<T>::value) {
        std::vector<const typename T::value_type*> sorted;
        sorted.reserve(value.size());
        for (const auto& entry : value) sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        ObjectWriter members = object();
        for (const auto* entry : sorted) ValueWriter(members.appendMember(entry->first)).encode(entry->second);
    } else if constexpr (ObjectEncodable<T>) {
        ObjectWriter members = object();
        value.encode(members);
    } else if constexpr (ValueEncodable<T>) {
        value.encode(*this);
    } else {
        static_assert(sizeof(T) == 0, "this type cannot be written as JSON: give it an encode() function");
    }
}

}  // namespace ruvel::json
