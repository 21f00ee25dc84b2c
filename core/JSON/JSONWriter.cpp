#include "JSON/JSONWriter.h"

#include <cstdint>

namespace ruvel::json::JSONWriter {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence starting at `text[i]`
// (a byte of 0x80 or more), or 0 when it is malformed.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

void newline(int level, std::string& into) {
    into.push_back('\n');
    into.append(static_cast<std::size_t>(level) * 2, ' ');
}

}  // namespace

void writeString(std::string_view text, std::string& into) {
    into.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // Well-formed text is copied raw; a malformed byte becomes U+FFFD
            // so that every written document reads back.
            if (std::size_t length = sequenceLength(text, i)) {
                i += length;
                continue;
            }
            into.append(text, run, i - run);
            into.append(replacementCharacter);
            run = ++i;
            continue;
        }
        into.append(text, run, i - run);
        switch (c) {
        case '\b': into.append("\\b"); break;
        case '\t': into.append("\\t"); break;
        case '\n': into.append("\\n"); break;
        case '\f': into.append("\\f"); break;
        case '\r': into.append("\\r"); break;
        case '"': into.append("\\\""); break;
        case '\\': into.append("\\\\"); break;
        default:
            into.append("\\u00");
            into.push_back(hexDigits[c >> 4]);
            into.push_back(hexDigits[c & 0xF]);
        }
        run = ++i;
    }
    into.append(text, run, text.size() - run);
    into.push_back('"');
}

namespace {

// The printed length when no string needs escaping, so a large document is
// written into one buffer instead of one grown by copying many times.
std::size_t plainLength(const JSONValue& value, bool pretty, std::size_t indent) {
    const std::size_t lineBreak = pretty ? 1 + 2 * (indent + 1) : 0;
    switch (value.kind()) {
    case JSONValue::Kind::boolean: return 5;
    case JSONValue::Kind::number: return value.numberText().size();
    case JSONValue::Kind::string: return value.asString().size() + 2;
    case JSONValue::Kind::null: return 4;
    case JSONValue::Kind::array: {
        std::size_t length = 2 + (pretty ? lineBreak - 2 : 0);
        for (const auto& element : value.asArray()) length += 1 + lineBreak + plainLength(element, pretty, indent + 1);
        return length;
    }
    case JSONValue::Kind::object: {
        std::size_t length = 2 + (pretty ? lineBreak - 2 : 0);
        for (const auto& member : value.asObject()) {
            length += 1 + lineBreak + member.key.size() + 4 + plainLength(member.value, pretty, indent + 1);
        }
        return length;
    }
    }
    return 0;
}

void print(const JSONValue& value, bool pretty, int indent, std::string& into) {
    switch (value.kind()) {
    case JSONValue::Kind::boolean:
        into.append(value.asBool() ? "true" : "false");
        return;
    case JSONValue::Kind::number:
        into.append(value.numberText());
        return;
    case JSONValue::Kind::string:
        writeString(value.asString(), into);
        return;
    case JSONValue::Kind::null:
        into.append("null");
        return;
    case JSONValue::Kind::array: {
        const auto& elements = value.asArray();
        into.push_back('[');
        if (!elements.empty()) {
            bool first = true;
            for (const auto& element : elements) {
                if (!first) into.push_back(',');
                first = false;
                if (pretty) newline(indent + 1, into);
                print(element, pretty, indent + 1, into);
            }
            if (pretty) newline(indent, into);
        }
        into.push_back(']');
        return;
    }
    case JSONValue::Kind::object: {
        const auto& members = value.asObject();
        into.push_back('{');
        if (!members.empty()) {
            bool first = true;
            for (const auto& member : members) {
                if (!first) into.push_back(',');
                first = false;
                if (pretty) newline(indent + 1, into);
                writeString(member.key, into);
                into.append(pretty ? ": " : ":");
                print(member.value, pretty, indent + 1, into);
            }
            if (pretty) newline(indent, into);
        }
        into.push_back('}');
        return;
    }
    }
}

}  // namespace

void write(const JSONValue& value, bool pretty, int indent, std::string& into) {
    into.reserve(into.size() + plainLength(value, pretty, static_cast<std::size_t>(indent)));
    print(value, pretty, indent, into);
}

}  // namespace ruvel::json::JSONWriter
