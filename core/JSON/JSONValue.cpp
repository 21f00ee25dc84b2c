#include "JSON/JSONValue.h"

#include <algorithm>

namespace ruvel::json {

JSONValue JSONValue::array(Array elements) { return JSONValue(Storage(std::move(elements))); }

JSONValue JSONValue::object(Object members) { return JSONValue(Storage(std::move(members))); }

bool JSONValue::operator==(const JSONValue& other) const { return storage_ == other.storage_; }

namespace {

// Reads what the writer prints: no white space, and only the escapes it uses.
class CompactReader {
public:
    explicit CompactReader(std::string_view text) : text_(text) {}

    JSONValue value() {
        switch (text_[at_]) {
        case '{': {
            if (text_[++at_] == '}') {
                ++at_;
                return JSONValue::object();
            }
            JSONValue::Object members;
            do {
                std::string key = string();
                ++at_;  // ':'
                members.push_back({std::move(key), value()});
            } while (text_[at_++] == ',');  // or the closing '}'
            return JSONValue::object(std::move(members));
        }
        case '[': {
            if (text_[++at_] == ']') {
                ++at_;
                return JSONValue::array();
            }
            JSONValue::Array elements;
            do {
                elements.push_back(value());
            } while (text_[at_++] == ',');  // or the closing ']'
            return JSONValue::array(std::move(elements));
        }
        case '"': return JSONValue::string(string());
        case 't': at_ += 4; return JSONValue::boolean(true);
        case 'f': at_ += 5; return JSONValue::boolean(false);
        case 'n': at_ += 4; return JSONValue::null();
        default: {
            const std::size_t start = at_;
            at_ = std::min(text_.find_first_of(",]}", at_), text_.size());
            return JSONValue::number(std::string(text_.substr(start, at_ - start)));
        }
        }
    }

private:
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

    static int hexDigit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

JSONValue JSONValue::readCompact(std::string_view text) { return CompactReader(text).value(); }

}  // namespace ruvel::json
