#pragma once
// An ordered list of header lines whose names are matched ignoring ASCII case.
// No two lines share a name (ignoring case): assigning to a name that is
// there replaces it in place. Nothing here can fail.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvel {

// True when two header names are equal ignoring ASCII case.
bool headerNameEquals(std::string_view a, std::string_view b);
// An HTTP token: what a method or a header name must be (letters, digits and
// "!#$%&'*+-.^_`|~", at least one).
bool isHTTPToken(std::string_view text);

class HTTPHeaders {
public:
    struct Field {
        std::string name;  // spelled as it was set
        std::string value;
        bool operator==(const Field&) const = default;
    };

    HTTPHeaders() = default;
    // The pairs are assigned one after the other, so a later pair replaces an
    // earlier one of the same name in the earlier one's place.
    HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> pairs);
    // A slot of the table that joining() works in.
    struct JoinSlot {
        std::uint64_t hash = 0;
        std::size_t place = 0;  // the kept line's index plus one; 0: empty
    };
    // The lines of an answer, one per name: a repeated name keeps the place of
    // its first line under the spelling of its last, its values joined with
    // ", " in order. In time linear in the number of lines (an answer may
    // bring many), allocating nothing per line.
    static HTTPHeaders joining(std::vector<Field> fields);
    // The same into a list of its own, allocated once at its size; `fields`
    // is left empty and `table` holds the join's working memory, both with
    // their storage, which a caller keeps for the next answer.
    static HTTPHeaders joining(std::vector<Field>& fields, std::vector<JoinSlot>& table);

    // The value of the first line of that name, ignoring case.
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return value(name).has_value(); }
    // Sets a line (kept in its place when the name is there, else appended);
    // an absent value removes the line.
    void set(std::string_view name, std::optional<std::string> value);

    const std::vector<Field>& fields() const { return fields_; }
    std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
    std::vector<Field>::const_iterator end() const { return fields_.end(); }

    bool operator==(const HTTPHeaders&) const = default;

private:
    std::vector<Field> fields_;
};

}  // namespace ruvel
