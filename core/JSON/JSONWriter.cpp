/*
 * Appends a JSONValue tree to the caller's string as JSON text. A first pass over the tree
 * estimates the printed length so that the buffer can be reserved, and a second pass prints in
 * document order, keeping the open containers on an explicit list with the index of their next
 * child. Scalars are printed at once, while keys and string values share one escaping routine that
 * copies unchanged bytes in runs and checks non-ASCII bytes as UTF-8. Both passes reach children
 * through the same two helpers, so one loop serves arrays and objects.
 */
#include "JSON/JSONWriter.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace ruvel::json::JSONWriter {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence starting at `text[i]`
// (a byte of 0x80 or more), or 0 when it is malformed.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    // Plain char may be signed, so without the cast a lead byte such as 0xC2 could compare as
    // negative.
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    // Bounds for the second byte only; later bytes take the full 0x80 to 0xBF.
    std::uint8_t low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they end in the last branch, as
    // do stray continuation bytes and 0xF5 upwards.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 to E0 9F would spell code points below U+0800, which have a shorter form.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        // F4 90 would already lie beyond U+10FFFF, the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below: a sequence cut off by the end of the text counts as malformed
    // instead of being read past it.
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
            // Only one byte is skipped, so a cut-off E2 82 at the end gives two replacement
            // characters. For the bytes 61 FF 62 this copies 61, adds the replacement and restarts
            // the run at 2.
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

std::size_t childCount(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::array: return value.asArray().size();
    case JSONValue::Kind::object: return value.asObject().size();
    default: return 0;
    }
}

const JSONValue& childAt(const JSONValue& value, std::size_t i) {
    return value.kind() == JSONValue::Kind::array ? value.asArray()[i] : value.asObject()[i].value;
}

// The printed length when no string needs escaping, so a large document is
// written into one buffer instead of one grown by copying many times.
std::size_t plainLength(const JSONValue& root, bool pretty, std::size_t indent) {
    std::size_t length = 0;
    std::vector<std::pair<const JSONValue*, std::size_t>> pending{{&root, indent}};
    while (!pending.empty()) {
        // Copied out before the pop, since the pushes below may reallocate the list. Children come
        // off in reverse order, which doesn't matter for a sum.
        auto [value, level] = pending.back();
        pending.pop_back();
        const std::size_t lineBreak = pretty ? 1 + 2 * (level + 1) : 0;
        switch (value->kind()) {
        // Counts "false", so each true is one byte too many; the result is an estimate that leans
        // high.
        case JSONValue::Kind::boolean: length += 5; break;
        case JSONValue::Kind::number: length += value->numberText().size(); break;
        case JSONValue::Kind::string: length += value->asString().size() + 2; break;
        case JSONValue::Kind::null: length += 4; break;
        case JSONValue::Kind::array:
        case JSONValue::Kind::object:
            // Two brackets, plus the line break before the closing one, which sits one level (two
            // spaces) further out than the children's.
            length += 2 + (pretty ? lineBreak - 2 : 0);
            for (std::size_t i = 0; i < childCount(*value); ++i) {
                // A comma is counted for the first child too: compact [1,2] gives 2 + 2 * 1 + 2 =
                // 6 for 5 printed bytes.
                length += 1 + lineBreak;
                if (value->kind() == JSONValue::Kind::object) length += value->asObject()[i].key.size() + 4;
                pending.emplace_back(&childAt(*value, i), level + 1);
            }
            break;
        }
    }
    return length;
}

void printScalar(const JSONValue& value, std::string& into) {
    switch (value.kind()) {
    case JSONValue::Kind::boolean: into.append(value.asBool() ? "true" : "false"); return;
    case JSONValue::Kind::number: into.append(value.numberText()); return;
    case JSONValue::Kind::string: writeString(value.asString(), into); return;
    case JSONValue::Kind::null: into.append("null"); return;
    case JSONValue::Kind::array:
    case JSONValue::Kind::object: return;
    }
}

}  // namespace

// Open containers are kept on a list rather than the call stack, so a tree
// of any depth prints.
void write(const JSONValue& value, bool pretty, int indent, std::string& into) {
    into.reserve(into.size() + plainLength(value, pretty, static_cast<std::size_t>(indent)));
    struct Open {
        const JSONValue* container;
        std::size_t next;
        int level;
    };
    std::vector<Open> open;
    const JSONValue* current = &value;
    int level = indent;
    while (current) {
        const bool isObject = current->kind() == JSONValue::Kind::object;
        if (isObject || current->kind() == JSONValue::Kind::array) {
            into.push_back(isObject ? '{' : '[');
            // An empty container is closed here and never listed, so it stays "{}" or "[]" without
            // a line break even in the pretty layout.
            if (childCount(*current) == 0) {
                into.push_back(isObject ? '}' : ']');
            } else {
                open.push_back({current, 0, level});
            }
        } else {
            printScalar(*current, into);
        }
        current = nullptr;
        // Closes finished containers until one has a child left to print. When the list runs
        // empty, `current` stays null and the outer loop ends.
        while (!open.empty() && !current) {
            Open& top = open.back();
            const bool inObject = top.container->kind() == JSONValue::Kind::object;
            if (top.next < childCount(*top.container)) {
                if (top.next > 0) into.push_back(',');
                if (pretty) newline(top.level + 1, into);
                if (inObject) {
                    writeString(top.container->asObject()[top.next].key, into);
                    into.append(pretty ? ": " : ":");
                }
                // `next` moves on before the child is printed, so coming back to this container
                // continues with the following sibling.
                current = &childAt(*top.container, top.next++);
                level = top.level + 1;
            } else {
                if (pretty) newline(top.level, into);
                into.push_back(inObject ? '}' : ']');
                open.pop_back();
            }
        }
    }
}

}  // namespace ruvel::json::JSONWriter
