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
// A nested writer handed to a callback is valid only inside that callback,
// and while it is open the outer writers must not be written to: the text is
// printed as it is written, without an intermediate tree.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "JSON/JSONValue.h"
#include "JSON/Traits.h"

namespace ruvel::json {

class ValueWriter;
class ObjectWriter;
class ArrayWriter;
struct SerdeJSON;

// What an absent optional member becomes.
enum class Absent { null, omit };

template <class T>
concept ObjectEncodable = requires(const T& value, ObjectWriter& w) {
    value.encode(w);
};
template <class T>
concept ValueEncodable = requires(const T& value, ValueWriter& w) {
    value.encode(w);
};

namespace detail {

// The text of one document as its writers print it, and the members of the
// objects still open, so that a member written twice is replaced in place.
struct Output {
    struct Member {
        std::size_t keyAt;  // in `keys`
        std::size_t keySize;
        std::size_t valueStart;  // in `text`
        std::size_t valueEnd;
    };
    bool pretty;
    std::string text;
    std::vector<Member> members;  // innermost object last
    std::string keys;             // raw: the text holds them escaped
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace detail

// Writes one value into one place of the document (the single-value container).
// A value that nothing is written into becomes "{}"; writing twice keeps the last.
class ValueWriter {
public:
    ValueWriter(const ValueWriter&) = delete;
    ValueWriter& operator=(const ValueWriter&) = delete;

    void boolean(bool value);
    void string(std::string_view value);
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    void float64(double value);
    void float32(float value);
    void null();
    void value(const JSONValue& value);
    // Turns the value into an object (keeping its members when it is one) or an array.
    ObjectWriter object();
    ArrayWriter array();

    // Any encodable value: the scalars above, JSONValue, std::optional (absent
    // is null), std::vector, string-keyed maps, and types with encode().
    template <class T>
    void encode(const T& value);

private:
    friend class ObjectWriter;
    friend class ArrayWriter;
    friend struct SerdeJSON;
    static constexpr std::size_t noMember = static_cast<std::size_t>(-1);

    ValueWriter(detail::Output& out, int level, std::size_t member = noMember, bool replacing = false)
        : out_(&out), level_(level), replacing_(replacing), start_(out.text.size()), member_(member) {}
    // Drops what was written so far and returns the text to append a scalar to.
    std::string& scalar();
    void discard();
    void forgetMembers();
    // This object's member written under `key`, if any.
    std::optional<std::size_t> findMember(std::string_view key);
    // Closes the value once everything has been written into it.
    void finish();

    enum class State : unsigned char { empty, scalar, object, array };
    detail::Output* out_;
    int level_;
    State state_ = State::empty;
    bool replacing_;               // the member at `member_`, printed elsewhere until finished
    std::size_t start_;            // of this value's text
    std::size_t member_;           // in out_->members, when this is a member's value
    std::size_t firstMember_ = 0;  // in out_->members, when this is an object
    std::size_t count_ = 0;        // of members or elements
    // Keys of a large object to their members, so that writing many members stays linear.
    std::unique_ptr<std::unordered_map<std::string, std::size_t, detail::StringHash, std::equal_to<>>> memberIndex_;
};

// Writes the members of one object (the keyed container).
class ObjectWriter {
public:
    template <class T>
    void field(std::string_view key, const T& value) {
        static_assert(!detail::IsOptional<T>::value,
                      "say what an absent value becomes: field(key, value, json::Absent::null or ::omit)");
        ValueWriter slot = member(key);
        slot.encode(value);
        close(slot);
    }
    template <class T>
    void field(std::string_view key, const std::optional<T>& value, Absent absent) {
        if (value) {
            ValueWriter slot = member(key);
            slot.encode(*value);
            close(slot);
        } else if (absent == Absent::null) {
            null(key);
        }
    }
    void field(std::string_view key, const char* value) { field(key, std::string_view(value)); }
    void null(std::string_view key) { field(key, nullptr); }

    // A nested object or array under `key`, filled by `fill`.
    template <class Fill>
    void object(std::string_view key, Fill&& fill) {
        ValueWriter slot = member(key);
        ObjectWriter nested = slot.object();
        fill(nested);
        close(slot);
    }
    template <class Fill>
    void array(std::string_view key, Fill&& fill);

private:
    friend class ValueWriter;
    explicit ObjectWriter(ValueWriter& owner) : owner_(&owner) {}

    // A fresh value for `key`: appended at the end when the key is new,
    // otherwise replacing the earlier value in its place once closed.
    ValueWriter member(std::string_view key);
    // Appends without looking for an earlier member: only for keys known to be new.
    ValueWriter appendMember(std::string_view key);
    template <class T>
    void appendField(std::string_view key, const T& value) {
        ValueWriter slot = appendMember(key);
        slot.encode(value);
        close(slot);
    }
    void close(ValueWriter& slot);

    ValueWriter* owner_;
};

// Writes the elements of one array (the unkeyed container).
class ArrayWriter {
public:
    // Any encodable value; an absent optional becomes null.
    template <class T>
    void add(const T& value) {
        ValueWriter slot = append();
        slot.encode(value);
        slot.finish();
    }
    void add(const char* value) { add(std::string_view(value)); }
    void addNull() { add(nullptr); }

    template <class Fill>
    void object(Fill&& fill) {
        ValueWriter slot = append();
        ObjectWriter nested = slot.object();
        fill(nested);
        slot.finish();
    }
    template <class Fill>
    void array(Fill&& fill) {
        ValueWriter slot = append();
        ArrayWriter nested = slot.array();
        fill(nested);
        slot.finish();
    }

    // The elements written so far, the one being written included.
    std::size_t count() const { return owner_->count_; }

private:
    friend class ValueWriter;
    explicit ArrayWriter(ValueWriter& owner) : owner_(&owner) {}

    ValueWriter append();

    ValueWriter* owner_;
};

template <class Fill>
void ObjectWriter::array(std::string_view key, Fill&& fill) {
    ValueWriter slot = member(key);
    ArrayWriter nested = slot.array();
    fill(nested);
    close(slot);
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
        for (const auto& element : value) elements.add(element);
    } else if constexpr (detail::IsByteOrderedStringMap<T>::value) {
        // std::string orders by unsigned bytes: already the order to write.
        ObjectWriter members = object();
        for (const auto& [key, element] : value) members.appendField(key, element);
    } else if constexpr (detail::IsStringMap<T>::value || detail::IsUnorderedStringMap<T>::value) {
        std::vector<const typename T::value_type*> sorted;
        sorted.reserve(value.size());
        for (const auto& entry : value) sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        ObjectWriter members = object();
        for (const auto* entry : sorted) members.appendField(entry->first, entry->second);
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
