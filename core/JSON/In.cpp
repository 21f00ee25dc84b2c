#include "JSON/In.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "JSON/DecimalDigits.h"
#include "JSON/NumberFormat.h"

namespace ruvel::json {

namespace detail {

// A parsed document: simdjson's tape of values, and the input bytes, kept
// because only its own text tells whether a fractional-form number is whole.
struct Document {
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    std::string bytes;  // with the parser's padding behind size()
    simdjson::dom::document dom;
    // The tape index of each floating-point number and where its text starts,
    // found on first need.
    mutable std::once_flag numbersFound;
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> numberStarts;
};

namespace {

// The tape and the input buffer of the last document freed on this thread,
// for the next one parsed here: the allocator maps large buffers afresh each
// time, and touching their new pages costs as much as the parse. Each is kept
// up to the input of a transcript of more than a day of speech, so that
// decoding costs the same per byte at every size a transcript reaches; only
// the pages a document touched stay in use, as the thread's parser keeps its
// own buffers too.
constexpr std::size_t largestSpare = std::size_t(64) << 20;  // bytes of input
// Set when the thread's spare is destroyed, for documents freed after it.
thread_local bool spareGone = false;
struct Spare {
    simdjson::dom::document tape;
    std::string bytes;
    ~Spare() { spareGone = true; }
};
thread_local Spare spare;

}  // namespace

// A moved-from simdjson document keeps its capacity figure without its
// buffers, so the spare is replaced by an empty one rather than moved from.
Document::Document() : dom(spareGone ? simdjson::dom::document() : std::exchange(spare.tape, {})) {}

Document::~Document() {
    if (spareGone) return;
    if (dom.capacity() > spare.tape.capacity() && dom.capacity() <= largestSpare) spare.tape = std::move(dom);
    if (bytes.capacity() > spare.bytes.capacity() && bytes.capacity() <= largestSpare + simdjson::SIMDJSON_PADDING) {
        bytes.clear();
        spare.bytes = std::move(bytes);
    }
}

}  // namespace detail

namespace {

using detail::Document;
// The tape is simdjson's DOM as it stores it: one entry per value (two for a
// number), containers pointing past their end. Reading it directly gives each
// value a position, from which its path and its text are found when needed.
using Tape = simdjson::internal::tape_ref;
using simdjson::internal::tape_type;

static_assert(In::padding >= simdjson::SIMDJSON_PADDING);
constexpr std::size_t padding = In::padding;
// 2^64 as a double: the first value past the unsigned 64-bit range.
constexpr double twoToThe64 = 18446744073709551616.0;
// Halfway between the largest float and 2^128: doubles from here on round to
// an infinite float.
constexpr double floatOverflow = 0x1.ffffffp127;

Tape tapeAt(const Document& document, std::uint32_t at) { return Tape(&document.dom, at); }

std::uint32_t after(const Document& document, std::uint32_t at) {
    return static_cast<std::uint32_t>(tapeAt(document, at).after_element());
}

// The index of a container's closing entry.
std::uint32_t endOf(const Document& document, std::uint32_t at) {
    return tapeAt(document, at).matching_brace_index() - 1;
}

std::string_view keyAt(const Document& document, std::uint32_t at) { return tapeAt(document, at).get_string_view(); }

simdjson::error_code parseInto(Document& document) {
    // One parser per thread keeps its buffers from one document to the next.
    thread_local simdjson::dom::parser parser;
    const std::size_t length = document.bytes.size();
    // The reader refuses deep values itself, so the parser's own depth limit
    // (one level takes at least one byte) must not refuse the document first.
    if (parser.capacity() < length || parser.max_depth() <= length) {
        const std::size_t capacity = std::max({length, 2 * parser.capacity(), std::size_t(64) * 1024});
        if (auto error = parser.allocate(capacity, capacity + 1)) return error;
    }
    return parser.parse_into_document(document.dom, document.bytes.data(), length, false).error();
}

// Any number as a double; nothing for another value.
std::optional<double> numberAt(const Document& document, std::uint32_t at) {
    const Tape tape = tapeAt(document, at);
    switch (tape.tape_ref_type()) {
    case tape_type::INT64: return static_cast<double>(tape.next_tape_value<std::int64_t>());
    case tape_type::UINT64: return static_cast<double>(tape.next_tape_value<std::uint64_t>());
    case tape_type::DOUBLE: return tape.next_tape_value<double>();
    default: return std::nullopt;
    }
}

bool isNumberByte(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The position after the string starting at `at`.
std::size_t afterString(std::string_view text, std::size_t at) {
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\') ++at;
    }
    return at + 1;
}

// Integers beyond 64 bits are valid JSON that simdjson refuses. Writing them
// in fraction form (a ".0" added) lets it read them as doubles, as JSON
// allows, so that only a reader wanting them as integers refuses them.
bool widenHugeIntegers(std::string& bytes) {
    std::vector<std::size_t> ends;
    const std::string_view text = bytes;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '"') {
            at = afterString(text, at);
            continue;
        }
        if (!isNumberByte(text[at])) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < text.size() && isNumberByte(text[at])) ++at;
        std::string_view token = text.substr(start, at - start);
        std::string_view digits = token.starts_with('-') ? token.substr(1) : token;
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        std::int64_t ignored = 0;
        std::uint64_t ignoredUnsigned = 0;
        auto fits = token.starts_with('-')
                        ? std::from_chars(token.data(), token.data() + token.size(), ignored).ec
                        : std::from_chars(token.data(), token.data() + token.size(), ignoredUnsigned).ec;
        if (fits == std::errc::result_out_of_range) ends.push_back(at);
    }
    if (ends.empty()) return false;
    std::string widened;
    widened.reserve(bytes.size() + 2 * ends.size() + padding);
    std::size_t copied = 0;
    for (std::size_t end : ends) {
        widened.append(text.substr(copied, end - copied));
        widened.append(".0");
        copied = end;
    }
    widened.append(text.substr(copied));
    bytes = std::move(widened);
    return true;
}

// Walks the input beside the tape once, noting where each floating-point
// number's text starts. The input is known to be valid JSON here.
void findNumbers(const Document& document) {
    const std::string_view text = document.bytes;
    std::size_t at = 0;
    auto skipSeparators = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                    text[at] == ',' || text[at] == ':')) {
            ++at;
        }
    };
    for (std::uint32_t index = 1; tapeAt(document, index).tape_ref_type() != tape_type::ROOT;) {
        skipSeparators();
        const tape_type type = tapeAt(document, index).tape_ref_type();
        switch (type) {
        case tape_type::STRING: at = afterString(text, at); break;
        case tape_type::INT64:
        case tape_type::UINT64:
        case tape_type::DOUBLE:
            if (type == tape_type::DOUBLE) document.numberStarts.emplace_back(index, static_cast<std::uint32_t>(at));
            while (at < text.size() && isNumberByte(text[at])) ++at;
            ++index;
            break;
        case tape_type::TRUE_VALUE:
        case tape_type::NULL_VALUE: at += 4; break;
        case tape_type::FALSE_VALUE: at += 5; break;
        default:  // a bracket
            ++at;
        }
        ++index;
    }
}

std::string_view numberText(const Document& document, std::uint32_t at) {
    std::call_once(document.numbersFound, [&] { findNumbers(document); });
    const auto& starts = document.numberStarts;
    auto found = std::lower_bound(starts.begin(), starts.end(), std::pair<std::uint32_t, std::uint32_t>(at, 0));
    const std::string_view text = document.bytes;
    std::size_t end = found->second;
    while (end < text.size() && isNumberByte(text[end])) ++end;
    return text.substr(found->second, end - found->second);
}

}  // namespace

// A number that is exactly whole: its sign and magnitude.
struct In::Whole {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

namespace {

// The integer a JSON number's text denotes, when it is whole and its
// magnitude fits in 64 bits.
std::optional<std::pair<bool, std::uint64_t>> exactInteger(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    std::string_view mantissa = text;
    long long exponent = 0;
    if (auto e = text.find_first_of("eE"); e != std::string_view::npos) {
        mantissa = text.substr(0, e);
        std::string_view written = text.substr(e + 1);
        if (written.starts_with('+')) written.remove_prefix(1);
        // Past the text's own length, an exponent leaves any digit a fraction or beyond 64 bits.
        const auto bound = static_cast<long long>(text.size()) + 32;
        if (std::from_chars(written.data(), written.data() + written.size(), exponent).ec != std::errc()) {
            exponent = written.starts_with('-') ? -bound : bound;
        }
        exponent = std::clamp(exponent, -bound, bound);
    }
    const DecimalDigits digits(mantissa);
    if (digits.isZero()) return std::pair(negative, std::uint64_t{0});
    const std::size_t first = digits.first;
    const std::size_t last = digits.last;
    const long long count = static_cast<long long>(last - first);
    const long long point =
        static_cast<long long>(digits.integerPart.size()) - static_cast<long long>(first) + exponent;
    if (point < count || point > 20) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (long long k = 0; k < point; ++k) {
        const auto digit =
            static_cast<std::uint64_t>(k < count ? digits[first + static_cast<std::size_t>(k)] - '0' : 0);
        if (magnitude > (UINT64_MAX - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    return std::pair(negative, magnitude);
}

}  // namespace

In In::parse(std::string_view bytes) {
    auto document = std::make_shared<Document>();
    document->bytes = buffer();
    document->bytes.reserve(bytes.size() + padding);
    document->bytes.append(bytes);
    return parsed(std::move(document));
}

In In::parse(std::string&& bytes) {
    auto document = std::make_shared<Document>();
    if (bytes.capacity() - bytes.size() < padding) bytes.reserve(bytes.size() + padding);
    document->bytes = std::move(bytes);
    return parsed(std::move(document));
}

std::string In::buffer() { return detail::spareGone ? std::string() : std::exchange(detail::spare.bytes, {}); }

In In::parsed(std::shared_ptr<Document> document) {
    auto error = parseInto(*document);
    if (error == simdjson::NUMBER_ERROR && widenHugeIntegers(document->bytes)) error = parseInto(*document);
    if (error == simdjson::MEMALLOC) throw std::bad_alloc();
    if (error) throw DecodingError::dataCorrupted({}, simdjson::error_message(error));
    return In(std::move(document), 1, 0);
}

char In::type() const { return static_cast<char>(tapeAt(*document_, at_).tape_ref_type()); }

void In::tooDeep(std::uint32_t at) const { In(document_, at, depth_ + 1).corrupted("nesting too deep"); }

// The path is not kept while reading: it is found from the root by the
// containers whose extent holds this value's position.
CodingPath In::codingPath() const {
    const Document& document = *document_;
    CodingPath path;
    std::uint32_t at = 1;
    while (at != at_) {
        const bool isObject = tapeAt(document, at).tape_ref_type() == tape_type::START_OBJECT;
        std::uint32_t element = at + 1;
        std::int64_t index = 0;
        for (;;) {
            const std::uint32_t value = isObject ? element + 1 : element;
            const std::uint32_t next = after(document, value);
            if (at_ < next) {
                path.push_back(isObject ? AnyCodingKey::key(std::string(keyAt(document, element)))
                                        : AnyCodingKey::index(index));
                at = value;
                break;
            }
            element = next;
            ++index;
        }
    }
    return path;
}

void In::corrupted(std::string description) const {
    throw DecodingError::dataCorrupted(codingPath(), std::move(description));
}

void In::mismatch(const char* expectedType) const {
    if (isNull()) throw DecodingError::valueNotFound(expectedType, codingPath());
    throw DecodingError::typeMismatch(expectedType, codingPath());
}

bool In::isNull() const { return type() == 'n'; }
bool In::isObject() const { return type() == '{'; }
bool In::isArray() const { return type() == '['; }

namespace {

// Whether two members of the object at `at` share a key. Few keys are
// compared in place; many through a set.
bool hasRepeatedKeys(const Document& document, std::uint32_t at) {
    constexpr std::size_t comparedInPlace = 16;
    // Left uninitialised: only the first `count` are read.
    struct Key {
        const char* data;
        std::size_t size;
    };
    Key few[comparedInPlace];
    std::size_t count = 0;
    std::optional<std::unordered_set<std::string_view>> many;
    const std::uint32_t end = endOf(document, at);
    for (std::uint32_t name = at + 1; name < end; name = after(document, name + 1)) {
        const std::string_view key = keyAt(document, name);
        if (count < comparedInPlace) {
            for (std::size_t i = 0; i < count; ++i) {
                if (few[i].size == key.size() && std::memcmp(few[i].data, key.data(), key.size()) == 0) return true;
            }
            few[count++] = Key{key.data(), key.size()};
            continue;
        }
        if (!many) {
            many.emplace();
            for (const Key& k : few) many->emplace(k.data, k.size);
        }
        if (!many->insert(key).second) return true;
    }
    return false;
}

// The value of the last member named `key` in the object at `at`, or 0 (the
// tape's first entry, never a member) when there is none.
std::uint32_t lastMember(const Document& document, std::uint32_t at, std::string_view key) {
    std::uint32_t found = 0;
    const std::uint32_t end = endOf(document, at);
    for (std::uint32_t name = at + 1; name < end; name = after(document, name + 1)) {
        if (keyAt(document, name) == key) found = name + 1;
    }
    return found;
}

}  // namespace

// The value of the member named `key`, or 0 when there is none. With unique
// keys the first match is the only one, so the search stops there; it starts
// after the previous hit and wraps around.
std::uint32_t In::member(std::string_view key) const {
    if (!isObject()) mismatch("Object");
    const Document& document = *document_;
    if (keys_ == Keys::unchecked) keys_ = hasRepeatedKeys(document, at_) ? Keys::repeated : Keys::unique;
    if (keys_ == Keys::repeated) return lastMember(document, at_, key);
    const std::uint32_t end = endOf(document, at_);
    const std::uint32_t first = at_ + 1;
    const std::uint32_t start = nextMember_ == 0 ? first : nextMember_;
    auto search = [&](std::uint32_t from, std::uint32_t to) -> std::uint32_t {
        for (std::uint32_t name = from; name < to;) {
            const std::uint32_t next = after(document, name + 1);
            if (keyAt(document, name) == key) {
                nextMember_ = next;
                return name + 1;
            }
            name = next;
        }
        return 0;
    };
    if (const std::uint32_t found = search(start, end)) return found;
    return search(first, start);
}

void In::missing(std::string_view key) const {
    throw DecodingError::keyNotFound(AnyCodingKey::key(std::string(key)), codingPath());
}

In In::operator[](std::string_view key) const {
    const std::uint32_t found = member(key);
    if (found == 0) missing(key);
    return child(found);
}

namespace {

template <class Word>
Word load(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Keys are short: two overlapping loads from each side compare them in place
// of a call.
bool sameKey(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (size >= 8) {
        if (size > 16) return std::memcmp(x, y, size) == 0;
        return load<std::uint64_t>(x) == load<std::uint64_t>(y) &&
               load<std::uint64_t>(x + size - 8) == load<std::uint64_t>(y + size - 8);
    }
    if (size >= 4) {
        return load<std::uint32_t>(x) == load<std::uint32_t>(y) &&
               load<std::uint32_t>(x + size - 4) == load<std::uint32_t>(y + size - 4);
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (x[i] != y[i]) return false;
    }
    return true;
}

}  // namespace

// One pass with no key-repeat check: a later member of the same key simply
// replaces the earlier one. Members mostly come in the order of `keys`, so
// each member is first compared with the key after the previous match.
std::uint64_t In::find(const std::string_view* keys, std::size_t count, std::uint32_t* found) const {
    if (!isObject()) mismatch("Object");
    std::uint64_t nulls = 0;
    const Document& document = *document_;
    const std::uint32_t end = endOf(document, at_);
    std::size_t next = 0;
    for (std::uint32_t name = at_ + 1; name < end; name = after(document, name + 1)) {
        const std::string_view key = keyAt(document, name);
        std::size_t k = next;
        for (std::size_t tried = 0; tried < count; ++tried) {
            if (sameKey(key, keys[k])) {
                found[k] = name + 1;
                const std::uint64_t bit = std::uint64_t{1} << k;
                const bool isNull = tapeAt(document, name + 1).tape_ref_type() == tape_type::NULL_VALUE;
                nulls = isNull ? nulls | bit : nulls & ~bit;
                next = k + 1 == count ? 0 : k + 1;
                break;
            }
            k = k + 1 == count ? 0 : k + 1;
        }
    }
    return nulls;
}

std::string_view In::stringAt(std::uint32_t at) const {
    const Tape tape = tapeAt(*document_, at);
    if (depth_ < maxDepth && tape.tape_ref_type() == tape_type::STRING) return tape.get_string_view();
    child(at).mismatch("String");
}

double In::float64At(std::uint32_t at) const {
    if (depth_ < maxDepth) {
        if (auto number = numberAt(*document_, at)) return *number;
    }
    child(at).mismatch("Double");
}

std::optional<In> In::optional(std::string_view key) const {
    const std::uint32_t found = member(key);
    if (found == 0 || tapeAt(*document_, found).tape_ref_type() == tape_type::NULL_VALUE) return std::nullopt;
    return child(found);
}

std::string In::string() const {
    if (type() != '"') mismatch("String");
    return std::string(tapeAt(*document_, at_).get_string_view());
}

bool In::boolean() const {
    const char kind = type();
    if (kind != 't' && kind != 'f') mismatch("Bool");
    return kind == 't';
}

// A double that is whole, and whose text denotes exactly that double: a
// rounded text (4.0000000000000001, 9007199254740993.0) is not whole.
std::optional<In::Whole> In::whole() const {
    const double value = tapeAt(*document_, at_).next_tape_value<double>();
    if (std::trunc(value) != value || std::fabs(value) >= twoToThe64) return std::nullopt;
    auto exact = exactInteger(numberText(*document_, at_));
    if (!exact || exact->second != static_cast<std::uint64_t>(std::fabs(value))) return std::nullopt;
    return Whole{exact->first && exact->second != 0, exact->second};
}

std::int64_t In::signedValue(std::int64_t lowest, std::int64_t highest, const char* name) const {
    const Tape tape = tapeAt(*document_, at_);
    switch (tape.tape_ref_type()) {
    case tape_type::INT64: {
        auto value = tape.next_tape_value<std::int64_t>();
        if (value >= lowest && value <= highest) return value;
        break;
    }
    case tape_type::UINT64: {
        auto value = tape.next_tape_value<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(highest)) return static_cast<std::int64_t>(value);
        break;
    }
    case tape_type::DOUBLE: {
        auto number = whole();
        if (!number) break;
        if (!number->negative && number->magnitude <= static_cast<std::uint64_t>(highest)) {
            return static_cast<std::int64_t>(number->magnitude);
        }
        // -lowest as an unsigned magnitude, without negating the minimum.
        const std::uint64_t lowestMagnitude = static_cast<std::uint64_t>(-(lowest + 1)) + 1;
        if (number->negative && number->magnitude <= lowestMagnitude) {
            return static_cast<std::int64_t>(0 - number->magnitude);
        }
        break;
    }
    default: mismatch(name);
    }
    corrupted(std::string("not a whole number within ") + name);
}

std::uint64_t In::unsignedValue(std::uint64_t highest, const char* name) const {
    const Tape tape = tapeAt(*document_, at_);
    switch (tape.tape_ref_type()) {
    case tape_type::INT64: {
        auto value = tape.next_tape_value<std::int64_t>();
        if (value >= 0 && static_cast<std::uint64_t>(value) <= highest) return static_cast<std::uint64_t>(value);
        break;
    }
    case tape_type::UINT64: {
        auto value = tape.next_tape_value<std::uint64_t>();
        if (value <= highest) return value;
        break;
    }
    case tape_type::DOUBLE: {
        auto number = whole();
        if (number && !number->negative && number->magnitude <= highest) return number->magnitude;
        break;
    }
    default: mismatch(name);
    }
    corrupted(std::string("not a whole number within ") + name);
}

double In::float64() const {
    if (auto number = numberAt(*document_, at_)) return *number;
    mismatch("Double");
}

float In::float32() const {
    if (type() != 'l' && type() != 'u' && type() != 'd') mismatch("Float");
    // The range is judged after rounding, so the largest float's own text
    // (3.4028235e+38, a little above it) reads back.
    const double value = float64();
    if (std::fabs(value) >= floatOverflow) corrupted("number does not fit in Float");
    return static_cast<float>(value);
}

std::vector<In> In::array() const {
    if (!isArray()) mismatch("Array");
    const Document& document = *document_;
    std::vector<In> elements;
    elements.reserve(tapeAt(document, at_).scope_count());
    const std::uint32_t end = endOf(document, at_);
    for (std::uint32_t element = at_ + 1; element < end; element = after(document, element)) {
        elements.push_back(child(element));
    }
    return elements;
}

In::Elements In::elements() const {
    if (!isArray()) mismatch("Array");
    const Document& document = *document_;
    const std::uint32_t end = endOf(document, at_);
    // The tape's count stops at 2^24 - 1; a longer array is counted here.
    std::size_t size = tapeAt(document, at_).scope_count();
    if (size == 0xFFFFFF) {
        size = 0;
        for (std::uint32_t element = at_ + 1; element < end; element = after(document, element)) ++size;
    }
    return Elements(*this, end, size);
}

std::uint32_t In::afterElement(std::uint32_t at) const { return after(*document_, at); }

// Members in document order; a key given twice keeps its first place and its last value.
std::vector<std::pair<std::string_view, std::uint32_t>> In::uniqueMembers() const {
    if (!isObject()) mismatch("Object");
    const Document& document = *document_;
    std::vector<std::pair<std::string_view, std::uint32_t>> members;
    members.reserve(tapeAt(document, at_).scope_count());
    const std::uint32_t end = endOf(document, at_);
    for (std::uint32_t name = at_ + 1; name < end; name = after(document, name + 1)) {
        members.emplace_back(keyAt(document, name), name + 1);
    }
    // Few members are compared in place; many through a table of first places.
    constexpr std::size_t comparedInPlace = 16;
    std::size_t kept = 0;
    std::unordered_map<std::string_view, std::size_t> places;
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::size_t place = kept;
        if (members.size() <= comparedInPlace) {
            place = 0;
            while (place < kept && members[place].first != members[i].first) ++place;
        } else if (auto [found, added] = places.try_emplace(members[i].first, kept); !added) {
            place = found->second;
        }
        if (place < kept) {
            members[place].second = members[i].second;
        } else {
            members[kept++] = members[i];
        }
    }
    members.resize(kept);
    return members;
}

std::vector<std::pair<std::string, In>> In::members() const {
    auto unique = uniqueMembers();
    std::vector<std::pair<std::string, In>> members;
    members.reserve(unique.size());
    for (const auto& [key, value] : unique) members.emplace_back(std::string(key), child(value));
    return members;
}

std::vector<std::string> In::keys() const {
    auto unique = uniqueMembers();
    std::vector<std::string> keys;
    keys.reserve(unique.size());
    for (const auto& member : unique) keys.emplace_back(member.first);
    return keys;
}

JSONValue In::tree(std::uint32_t at, std::uint32_t depth) const {
    if (depth > maxDepth) corrupted("nesting too deep");
    const Tape tape = tapeAt(*document_, at);
    switch (tape.tape_ref_type()) {
    case tape_type::TRUE_VALUE: return JSONValue::boolean(true);
    case tape_type::FALSE_VALUE: return JSONValue::boolean(false);
    case tape_type::INT64: return JSONValue::number(std::to_string(tape.next_tape_value<std::int64_t>()));
    case tape_type::UINT64: return JSONValue::number(std::to_string(tape.next_tape_value<std::uint64_t>()));
    case tape_type::DOUBLE: return JSONValue::number(NumberFormat::layout(tape.next_tape_value<double>()));
    case tape_type::STRING: return JSONValue::string(std::string(tape.get_string_view()));
    case tape_type::START_ARRAY: {
        JSONValue::Array elements;
        elements.reserve(tape.scope_count());
        const std::uint32_t end = endOf(*document_, at);
        for (std::uint32_t element = at + 1; element < end; element = after(*document_, element)) {
            elements.push_back(tree(element, depth + 1));
        }
        return JSONValue::array(std::move(elements));
    }
    case tape_type::START_OBJECT: {
        const In object(document_, at, depth);
        JSONValue::Object members;
        for (const auto& [key, value] : object.uniqueMembers()) {
            members.push_back(JSONValue::Member{std::string(key), tree(value, depth + 1)});
        }
        return JSONValue::object(std::move(members));
    }
    default: return JSONValue::null();
    }
}

JSONValue In::value() const { return tree(at_, depth_); }

}  // namespace ruvel::json
