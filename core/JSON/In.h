#pragma once
// Reading JSON documents into typed values. A stored type has
//     static T decode(const json::In& in);
// and reads its members through the In it is given, which knows its place in
// the document, so every failure is a DecodingError with the coding path:
//
//     Entry Entry::decode(const json::In& in) {
//         Entry e;
//         e.id = in["id"].string();                        // missing: "missing field `id`"
//         e.count = in["count"].int64();                   // a string: "invalid type, expected Int at `count`"
//         e.startedAt = in["started_at"].decode<Timestamp>();
//         e.title = in.decodeIfPresent<std::string>("title");   // missing and null alike absent
//         e.kind = in["kind"].enumeration(kindTable);      // unknown raw value: "invalid value at `kind`"
//         for (const json::In& t : in["turns"].array()) e.turns.push_back(t.decode<Turn>());
//         return e;
//     }
//     // A single-value type refuses a text it cannot read:
//     //     in.corrupted("invalid RFC 3339 timestamp");   -> "invalid value at `started_at`"
//
// A type that reads many members of large numbers of objects finds them all
// in one pass, then reads them in the order it chooses, with the same texts:
//
//     enum Field { id, count };
//     constexpr std::array<std::string_view, 2> keys{"id", "count"};
//     const auto fields = in.fields(keys);
//     e.id = fields.decode<std::string>(id);               // missing: "missing field `id`"
//     e.count = fields.decodeIfPresent<std::int64_t>(count);
//
// Members the reader does not ask for are ignored; of a key given twice, the
// last value counts. Integers are read only from numbers that are exactly
// whole and inside the target's range, judged on the number's own text (1.5,
// 4.0000000000000001 or -3 for an unsigned read is an invalid value, never
// rounded or wrapped); a number in fraction or exponent form is an integer
// only when a double holds it exactly (9007199254740993.0 is refused). Every
// read refuses a value nested deeper than maxDepth levels ("invalid value"),
// so decoding recursive types cannot exhaust the stack. The names in
// type-mismatch texts: String, Bool, Int (int64), Int8/16/32, UInt8/16/32/64,
// Double, Float, Object, Array.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "JSON/DecodingError.h"
#include "JSON/JSONValue.h"
#include "JSON/Traits.h"

namespace ruvel::json {

class In;

template <class T>
concept Decodable = requires(const In& in) {
    { T::decode(in) } -> std::convertible_to<T>;
};

namespace detail {
struct Document;
}  // namespace detail

// A place in a parsed document: one value, whose path is found when needed.
// Cheap to copy; keeps the document alive. One thread at a time per In: an
// object remembers where its last member lookup ended.
class In {
public:
    static constexpr std::uint32_t maxDepth = 512;
    // The spare capacity behind a std::string's bytes that lets parse() read
    // the string in place.
    static constexpr std::size_t padding = 64;

    // Parses one standard JSON value, nothing before or after it but white
    // space: no comments, trailing commas, NaN or ill-formed UTF-8. Failure:
    // DecodingError::dataCorrupted with an empty path ("invalid JSON").
    // The parser pads a copy of `bytes`; handing over a std::string instead
    // pads it in place when its capacity allows, so a large file is not copied.
    static In parse(std::string_view bytes);
    static In parse(std::string&& bytes);
    // An empty string to read a document into before handing it to parse():
    // the buffer of the last document freed on this thread, when there is
    // one, so that reading many documents does not allocate each time.
    static std::string buffer();
    static In parse(const char* bytes) { return parse(std::string_view(bytes)); }

    // The member `key`. Failures: not an object (typeMismatch "Object") or
    // null (valueNotFound "Object") here; the key missing (keyNotFound).
    // The member itself may be null: reading it then fails with valueNotFound.
    In operator[](std::string_view key) const;
    // The member `key` when it is present and not null.
    std::optional<In> optional(std::string_view key) const;
    template <class T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        auto member = optional(key);
        if (!member) return std::nullopt;
        return member->decode<T>();
    }

    template <std::size_t N>
    class Fields;
    // The members named by `keys` (distinct), found in one pass over this
    // object's members: of a key given twice, the last value. Reading them
    // through the Fields fails as operator[] and optional() would, and this
    // object's own failures are theirs (not an object, null). The Fields
    // refers to this In, so it is taken from a named one and lives no longer.
    template <std::size_t N>
    Fields<N> fields(const std::array<std::string_view, N>& keys) const& {
        static_assert(N <= 64, "at most 64 fields at a time");
        Fields<N> found(*this, keys);
        found.nulls_ = find(keys.data(), N, found.at_.data());
        return found;
    }
    template <std::size_t N>
    Fields<N> fields(const std::array<std::string_view, N>& keys) const&& = delete;

    bool isNull() const;
    bool isObject() const;
    bool isArray() const;

    std::string string() const;
    bool boolean() const;
    std::int64_t int64() const { return integer<std::int64_t>(); }
    std::uint64_t uint64() const { return integer<std::uint64_t>(); }
    template <class Int>
    Int integer() const;
    double float64() const;
    float float32() const;

    // The elements, each with its index on the path.
    std::vector<In> array() const;
    class Elements;
    // The same elements, one at a time: a long array without a list of them all.
    Elements elements() const;
    // The members in document order.
    std::vector<std::pair<std::string, In>> members() const;
    std::vector<std::string> keys() const;
    // The whole value as a tree (integers keep their digits, fractions are
    // laid out as 64-bit floats).
    JSONValue value() const;

    // Any decodable value: the scalars above, std::optional (null is absent),
    // std::vector, std::map<std::string, T>, and types with a static decode().
    template <class T>
    T decode() const;

    // The case whose raw text this value holds; another text is an invalid value.
    template <class Table>
    auto enumeration(const Table& table) const {
        auto found = table.fromRaw(string());
        if (!found) corrupted("unknown case");
        return *found;
    }

    // Refuses this value: DecodingError::dataCorrupted at this value's path.
    [[noreturn]] void corrupted(std::string description) const;
    CodingPath codingPath() const;

private:
    struct Whole;

    In(std::shared_ptr<const detail::Document> document, std::uint32_t at, std::uint32_t depth)
        : document_(std::move(document)), at_(at), depth_(depth) {}
    static In parsed(std::shared_ptr<detail::Document> document);
    char type() const;
    In child(std::uint32_t at) const {
        if (depth_ >= maxDepth) tooDeep(at);
        return In(document_, at, depth_ + 1);
    }
    [[noreturn]] void tooDeep(std::uint32_t at) const;
    std::uint32_t member(std::string_view key) const;
    // For Fields: the values of `keys` in `found` (which starts as zeros,
    // kept for a missing key), returning a bit for each key whose value is
    // null; and reads of a member's value that make no In unless they fail.
    std::uint64_t find(const std::string_view* keys, std::size_t count, std::uint32_t* found) const;
    std::string_view stringAt(std::uint32_t at) const;
    double float64At(std::uint32_t at) const;
    [[noreturn]] void missing(std::string_view key) const;
    std::uint32_t afterElement(std::uint32_t at) const;
    // Makes this In the value at `at` of the same document and depth.
    void moveTo(std::uint32_t at) {
        at_ = at;
        nextMember_ = 0;
        keys_ = Keys::unchecked;
    }
    std::vector<std::pair<std::string_view, std::uint32_t>> uniqueMembers() const;
    [[noreturn]] void mismatch(const char* expectedType) const;
    std::optional<Whole> whole() const;
    std::int64_t signedValue(std::int64_t lowest, std::int64_t highest, const char* name) const;
    std::uint64_t unsignedValue(std::uint64_t highest, const char* name) const;
    JSONValue tree(std::uint32_t at, std::uint32_t depth) const;
    template <class Int>
    static const char* integerName();

    // What this object's lookups know of its keys.
    enum class Keys : std::uint8_t { unchecked, unique, repeated };

    std::shared_ptr<const detail::Document> document_;
    std::uint32_t at_;     // on the document's tape
    std::uint32_t depth_;  // 0 for the root
    // Readers ask for members mostly in document order: once the keys are
    // known to be unique, a lookup starts after the previous hit.
    mutable std::uint32_t nextMember_ = 0;
    mutable Keys keys_ = Keys::unchecked;
};

// The members found by In::fields(), read by the index of their key.
template <std::size_t N>
class In::Fields {
public:
    bool contains(std::size_t field) const { return at_[field] != 0; }
    // The member; failure as In::operator[].
    In operator[](std::size_t field) const { return object_.child(present(field)); }
    // The member when it is present and not null; failure as In::optional().
    std::optional<In> optional(std::size_t field) const {
        if (!contains(field) || isNull(field)) return std::nullopt;
        return object_.child(at_[field]);
    }
    template <class T>
    T decode(std::size_t field) const {
        return read<T>(present(field));
    }
    template <class T>
    std::optional<T> decodeIfPresent(std::size_t field) const {
        if (!contains(field) || isNull(field)) return std::nullopt;
        return read<T>(at_[field]);
    }
    // A string member's text, valid while this Fields lives; failure as
    // decode<std::string>().
    std::string_view text(std::size_t field) const { return object_.stringAt(present(field)); }
    // The same when the member is present and not null; failure as
    // decodeIfPresent<std::string>().
    std::optional<std::string_view> textIfPresent(std::size_t field) const {
        if (!contains(field) || isNull(field)) return std::nullopt;
        return object_.stringAt(at_[field]);
    }

private:
    friend class In;
    Fields(const In& object, const std::array<std::string_view, N>& keys) : object_(object), keys_(keys) {}

    bool isNull(std::size_t field) const { return (nulls_ >> field) & 1; }
    std::uint32_t present(std::size_t field) const {
        if (!contains(field)) object_.missing(keys_[field]);
        return at_[field];
    }
    template <class T>
    T read(std::uint32_t at) const {
        if constexpr (std::is_same_v<T, std::string>) {
            return std::string(object_.stringAt(at));
        } else if constexpr (std::is_same_v<T, double>) {
            return object_.float64At(at);
        } else {
            return object_.child(at).template decode<T>();
        }
    }

    const In& object_;
    std::array<std::string_view, N> keys_;
    std::array<std::uint32_t, N> at_{};
    std::uint64_t nulls_ = 0;
};

// An array's elements in order, as made by In::elements(). Keeps the
// document alive, like an In. Its iterator hands out one In that it moves
// along the array: copy it to keep an element past the next step.
class In::Elements {
public:
    class iterator {
    public:
        const In& operator*() const { return element_; }
        iterator& operator++() {
            element_.moveTo(element_.afterElement(element_.at_));
            return *this;
        }
        bool operator==(const iterator& other) const { return element_.at_ == other.element_.at_; }

    private:
        friend class Elements;
        explicit iterator(In element) : element_(std::move(element)) {}
        In element_;
    };

    iterator begin() const {
        if (array_.at_ + 1 == end_) return end();
        return iterator(array_.child(array_.at_ + 1));
    }
    iterator end() const { return iterator(In(nullptr, end_, 0)); }
    std::size_t size() const { return size_; }

private:
    friend class In;
    Elements(const In& array, std::uint32_t end, std::size_t size) : array_(array), end_(end), size_(size) {}

    In array_;
    std::uint32_t end_;
    std::size_t size_;
};

template <class Int>
const char* In::integerName() {
    constexpr bool isSigned = std::is_signed_v<Int>;
    switch (sizeof(Int)) {
    case 1: return isSigned ? "Int8" : "UInt8";
    case 2: return isSigned ? "Int16" : "UInt16";
    case 4: return isSigned ? "Int32" : "UInt32";
    default: return isSigned ? "Int" : "UInt64";
    }
}

template <class Int>
Int In::integer() const {
    static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && sizeof(Int) <= 8);
    if constexpr (std::is_signed_v<Int>) {
        return static_cast<Int>(
            signedValue(std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max(), integerName<Int>()));
    } else {
        return static_cast<Int>(unsignedValue(std::numeric_limits<Int>::max(), integerName<Int>()));
    }
}

template <class T>
T In::decode() const {
    if constexpr (std::is_same_v<T, std::string>) {
        return string();
    } else if constexpr (std::is_same_v<T, bool>) {
        return boolean();
    } else if constexpr (std::is_integral_v<T>) {
        return integer<T>();
    } else if constexpr (std::is_same_v<T, double>) {
        return float64();
    } else if constexpr (std::is_same_v<T, float>) {
        return float32();
    } else if constexpr (std::is_same_v<T, JSONValue>) {
        return value();
    } else if constexpr (detail::IsOptional<T>::value) {
        if (isNull()) return std::nullopt;
        return decode<typename T::value_type>();
    } else if constexpr (detail::IsVector<T>::value) {
        const std::vector<In> elements = array();
        T result;
        result.reserve(elements.size());
        for (const In& element : elements) result.push_back(element.template decode<typename T::value_type>());
        return result;
    } else if constexpr (detail::IsStringMap<T>::value) {
        T result;
        for (auto& member : members()) {
            result.insert_or_assign(member.first, member.second.template decode<typename T::mapped_type>());
        }
        return result;
    } else if constexpr (Decodable<T>) {
        return T::decode(*this);
    } else {
        static_assert(sizeof(T) == 0, "this type cannot be read from JSON: give it a static decode(const json::In&)");
    }
}

}  // namespace ruvel::json
