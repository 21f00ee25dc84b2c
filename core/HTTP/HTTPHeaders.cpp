/*
 * Keeps header lines in a plain vector and finds names by linear search ignoring case, which suits
 * short lists. Answers from a server may be long, so joining instead finds repeated names through
 * a hash table, compacting the lines in place before moving them into the result. Both paths keep
 * one line per name.
 */
#include "HTTP/HTTPHeaders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "Base/Ascii.h"
#include "Base/SystemRandom.h"

namespace ruvel {

namespace {

bool isTokenCharacter(char c) {
    // strchr also finds the terminating zero, so NUL has to be ruled out first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Equal for names equal ignoring case. Seeded once a process, so that a
// server cannot choose names that all meet in one slot of the table.
std::uint64_t headerNameHash(std::string_view name) {
    static const std::uint64_t seed = [] {
        std::uint64_t drawn = 0;
        fillRandom(&drawn, sizeof drawn);
        return drawn;
    }();
    // FNV-1a over the lowered bytes, from the seed.
    std::uint64_t hash = 0xcbf29ce484222325u ^ seed;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(asciiLowered(c));
        hash *= 0x100000001b3u;
    }
    return hash;
}

}  // namespace

bool headerNameEquals(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLowered(x) == asciiLowered(y); });
}

bool isHTTPToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

HTTPHeaders::HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    for (const auto& [name, value] : pairs) set(name, value);
}

HTTPHeaders HTTPHeaders::joining(std::vector<Field> fields) {
    std::vector<JoinSlot> table;
    return joining(fields, table);
}

HTTPHeaders HTTPHeaders::joining(std::vector<Field>& fields, std::vector<JoinSlot>& table) {
    // An open-addressed table of kept lines by name, at most half full.
    int bits = 1;
    while ((std::size_t{1} << bits) < 2 * fields.size()) ++bits;
    // Three lines need at least 6 slots and get 8. Being at most half full, the table has a free
    // slot to end each probe, and bits starts at 1 so that the shift by 64 - bits stays below 64.
    table.assign(std::size_t{1} << bits, JoinSlot{});
    const std::size_t mask = table.size() - 1;

    std::size_t kept = 0;
    for (auto& field : fields) {
        const std::uint64_t hash = headerNameHash(field.name);
        // The hash's high bits pick the slot, so that names alike in their last letters spread.
        std::size_t at = static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15u) >> (64 - bits));
        // The stored hash spares most name comparisons, while the comparison itself keeps
        // different names with equal hashes apart.
        while (table[at].place != 0 &&
               (table[at].hash != hash || !headerNameEquals(fields[table[at].place - 1].name, field.name))) {
            at = (at + 1) & mask;
        }
        if (table[at].place == 0) {
            table[at] = {hash, kept + 1};
            // kept never runs ahead of the current line, so this overwrites only lines already
            // moved or merged. The test avoids moving a string onto itself.
            if (&fields[kept] != &field) fields[kept] = std::move(field);
            ++kept;
        } else {
            // "Vary: a", "X: 1", "vary: b" become "vary: a, b", "X: 1". The slot's hash stays
            // right, as both spellings hash alike.
            Field& first = fields[table[at].place - 1];
            first.name = std::move(field.name);
            first.value += ", ";
            first.value += field.value;
        }
    }
    HTTPHeaders headers;
    headers.fields_.reserve(kept);
    std::move(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(kept), std::back_inserter(headers.fields_));
    fields.clear();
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
    // Taken as an index because erasing invalidates the iterator. No match stands before the first
    // one, so the index still marks its place afterwards.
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
