/*
 * Works on JSON trees with explicit lists of pending nodes, so deep nesting costs heap memory
 * instead of stack. Copying and comparing walk pairs of matching nodes, while destruction first
 * moves nested containers out of their parents. Copy assignment builds on the copy constructor and
 * the move assignment, and destruction relies on a moved-from container being left empty. The
 * compact reader runs one cursor through the text and builds from the inside out: a finished value
 * is moved into the innermost open container, which becomes a finished value itself once its
 * closing bracket is read.
 */
#include "JSON/JSONValue.h"

#include <algorithm>
#include <utility>

namespace ruvel::json {

JSONValue JSONValue::array(Array elements) { return JSONValue(Storage(std::move(elements))); }
JSONValue JSONValue::array() { return JSONValue(Storage(Array())); }
JSONValue JSONValue::object(Object members) { return JSONValue(Storage(std::move(members))); }
JSONValue JSONValue::object() { return JSONValue(Storage(Object())); }

// False for scalars and for empty containers alike. The destructor relies on that twice: to return
// early and to pick which children must go onto its list.
bool JSONValue::hasChildren() const {
    if (const auto* elements = std::get_if<Array>(&storage_)) return !elements->empty();
    if (const auto* members = std::get_if<Object>(&storage_)) return !members->empty();
    return false;
}

// Each level is copied from a list of places still to fill rather than by
// recursion, so the depth of the tree does not reach the stack.
JSONValue::JSONValue(const JSONValue& other) : storage_(nullptr) {
    std::vector<std::pair<const JSONValue*, JSONValue*>> pending{{&other, this}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        if (const auto* elements = std::get_if<Array>(&from->storage_)) {
            // The array gets its full size of null elements first and is not resized afterwards,
            // so the addresses put on the list stay valid until their slots are filled.
            auto& copy = to->storage_.emplace<Array>(elements->size());
            for (std::size_t i = 0; i < copy.size(); ++i) pending.emplace_back(&(*elements)[i], &copy[i]);
        } else if (const auto* members = std::get_if<Object>(&from->storage_)) {
            auto& copy = to->storage_.emplace<Object>();
            copy.reserve(members->size());
            // Keys are copied now and values left null. Addresses are taken only in the next loop,
            // once the vector has stopped growing.
            for (const auto& member : *members) copy.push_back(Member{member.key, JSONValue()});
            for (std::size_t i = 0; i < copy.size(); ++i) pending.emplace_back(&(*members)[i].value, &copy[i].value);
        } else {
            // Only scalars get here, so this variant copy cannot re-enter the copy constructor.
            to->storage_ = from->storage_;
        }
    }
}

JSONValue& JSONValue::operator=(const JSONValue& other) {
    // The copy is complete before the old contents are released, so assigning a node from inside
    // this very tree, such as its own first element, works.
    if (this != &other) *this = JSONValue(other);
    return *this;
}

// Children that have children of their own are moved onto a list and taken
// apart one by one, so no destructor reaches more than one level down.
JSONValue::~JSONValue() {
    if (!hasChildren()) return;
    std::vector<JSONValue> pending;
    auto detach = [&pending](Storage& storage) {
        if (auto* elements = std::get_if<Array>(&storage)) {
            for (auto& element : *elements) {
                if (element.hasChildren()) pending.push_back(std::move(element));
            }
            // What is left here is scalars, empty containers and moved-from ones, so each
            // destructor run by clear() returns at its first check.
            elements->clear();
        } else if (auto* members = std::get_if<Object>(&storage)) {
            for (auto& member : *members) {
                if (member.value.hasChildren()) pending.push_back(std::move(member.value));
            }
            members->clear();
        }
    };
    detach(storage_);
    while (!pending.empty()) {
        JSONValue next = std::move(pending.back());
        pending.pop_back();
        detach(next.storage_);
    }
}

// Numbers are equal only when their texts match, so 1 and 1.0 differ. Member order counts too:
// {"a":1,"b":2} is not equal to {"b":2,"a":1}.
bool JSONValue::operator==(const JSONValue& other) const {
    std::vector<std::pair<const JSONValue*, const JSONValue*>> pending{{this, &other}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        // Must come before the switch: with equal kinds, the accessors called on b cannot throw.
        if (a->kind() != b->kind()) return false;
        switch (a->kind()) {
        case Kind::boolean:
            if (a->asBool() != b->asBool()) return false;
            break;
        case Kind::number:
            if (a->numberText() != b->numberText()) return false;
            break;
        case Kind::string:
            if (a->asString() != b->asString()) return false;
            break;
        case Kind::null: break;
        case Kind::array: {
            const auto& left = a->asArray();
            const auto& right = b->asArray();
            if (left.size() != right.size()) return false;
            for (std::size_t i = 0; i < left.size(); ++i) pending.emplace_back(&left[i], &right[i]);
            break;
        }
        case Kind::object: {
            const auto& left = a->asObject();
            const auto& right = b->asObject();
            if (left.size() != right.size()) return false;
            for (std::size_t i = 0; i < left.size(); ++i) {
                if (left[i].key != right[i].key) return false;
                pending.emplace_back(&left[i].value, &right[i].value);
            }
            break;
        }
        }
    }
    return true;
}

namespace {

// Reads what the writer prints: no white space, and only the escapes it uses.
// Open containers are kept on a list, not on the call stack.
class CompactReader {
public:
    explicit CompactReader(std::string_view text) : text_(text) {}

    // Indexes are not checked, so the text must be one complete compact document. For [1,{"a":2}]
    // the array is opened and takes 1; the comma leads on to the object, opened with key a, which
    // takes 2. Its '}' makes the object the finished value, the array takes it, and ']' leaves
    // nothing open, so the array is returned.
    JSONValue document() {
        struct Open {
            JSONValue container;
            std::string key;  // of the member being read, in an object
        };
        std::vector<Open> open;
        for (;;) {
            JSONValue value;
            const char c = text_[at_];
            // Empty containers are finished at once, so one that is put on the open list has at
            // least one value to read.
            if ((c == '{' && text_[at_ + 1] == '}') || (c == '[' && text_[at_ + 1] == ']')) {
                at_ += 2;
                value = c == '{' ? JSONValue::object() : JSONValue::array();
            } else if (c == '{') {
                ++at_;
                std::string key = string();
                ++at_;  // ':'
                open.push_back({JSONValue::object(), std::move(key)});
                continue;
            } else if (c == '[') {
                ++at_;
                open.push_back({JSONValue::array(), {}});
                continue;
            } else {
                value = scalar();
            }
            // Hands the finished value to the containers it closes.
            for (;;) {
                if (open.empty()) return value;
                Open& top = open.back();
                if (top.container.kind() == JSONValue::Kind::array) {
                    top.container.asArray().push_back(std::move(value));
                } else {
                    top.container.asObject().push_back({std::move(top.key), std::move(value)});
                }
                // Consumes the character after the value: a comma means another value follows in
                // the same container, anything else closes it.
                if (text_[at_++] == ',') {
                    if (top.container.kind() == JSONValue::Kind::object) {
                        top.key = string();
                        ++at_;  // ':'
                    }
                    break;
                }
                // The container must be moved out before pop_back(), which destroys the entry that
                // top refers to. The loop then hands it to its own parent.
                value = std::move(top.container);  // closed by '}' or ']'
                open.pop_back();
            }
        }
    }

private:
    JSONValue scalar() {
        // The first character decides the kind. Literals are skipped by length without comparing
        // their remaining letters.
        switch (text_[at_]) {
        case '"': return JSONValue::string(string());
        case 't': at_ += 4; return JSONValue::boolean(true);
        case 'f': at_ += 5; return JSONValue::boolean(false);
        case 'n': at_ += 4; return JSONValue::null();
        default: {
            const std::size_t start = at_;
            // A number at the root has no delimiter after it, so the search finds nothing and
            // min() turns that into the end of the text. In [12.50,3] the first number keeps the
            // text 12.50 and the cursor stops on the comma.
            at_ = std::min(text_.find_first_of(",]}", at_), text_.size());
            return JSONValue::number(std::string(text_.substr(start, at_ - start)));
        }
        }
    }

    // Expects the cursor on the opening quote and leaves it just past the closing one. Keys and
    // string values both come through here.
    std::string string() {
        std::string out;
        ++at_;
        while (text_[at_] != '"') {
            const char c = text_[at_++];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            switch (const char escaped = text_[at_++]) {
            case 'b': out.push_back('\b'); break;
            case 't': out.push_back('\t'); break;
            case 'n': out.push_back('\n'); break;
            case 'f': out.push_back('\f'); break;
            case 'r': out.push_back('\r'); break;
            case 'u':  // only \u00XX
                out.push_back(static_cast<char>(hexDigit(text_[at_ + 2]) * 16 + hexDigit(text_[at_ + 3])));
                at_ += 4;
                break;
            default: out.push_back(escaped);  // '"' and '\\'
            }
        }
        ++at_;
        return out;
    }

    // Takes 0-9 and lower-case a-f only; an upper-case digit would give a wrong value.
    static int hexDigit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

JSONValue JSONValue::readCompact(std::string_view text) { return CompactReader(text).document(); }

}  // namespace ruvel::json
