/*
 * Pins down the exact bytes the writer produces: string escaping, replacement of bad UTF-8, and
 * the compact and indented layouts. Output is appended to a string the caller owns, so the tests
 * start from an empty string or, in the last one, from existing text. Malformed input is also
 * parsed back after writing, since the result has to be a readable document.
 */
#include <gtest/gtest.h>

#include "JSON/JSONWriter.h"
#include "JSON/SerdeJSON.h"

namespace ruvel::json {
namespace {

std::string escaped(std::string_view text) {
    std::string out;
    JSONWriter::writeString(text, out);
    return out;
}

TEST(JSONWriter, EscapesOnlyWhatJSONRequires) {
    // The NUL case passes its length because construction from a plain literal would stop at the
    // zero byte. Slash, 0x7F and the separators U+2028 and U+2029 come out unescaped.
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {std::string("\0", 1), R"("\u0000")"},
        {"\x1f", R"("\u001f")"},
        {"\x01\x0b", R"("\u0001\u000b")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"application/json", R"("application/json")"},
        {"\x7f", "\"\x7f\""},
        {"\xF0\x9F\x98\x80 caf\xC3\xA9", "\"\xF0\x9F\x98\x80 caf\xC3\xA9\""},
        {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.text), c.written) << c.written;
}

TEST(JSONWriter, ReplacesMalformedUTF8SoTheDocumentReadsBack) {
    // Each rejected byte becomes its own U+FFFD (EF BF BD): the two bytes C0 AF give two, the
    // three bytes of the surrogate give three.
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"a\xFFz", "\"a\xEF\xBF\xBDz\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},                                  // cut short
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
    };
    for (const auto& c : cases) {
        std::string written = escaped(c.text);
        EXPECT_EQ(written, c.written);
        EXPECT_NO_THROW(In::parse(written));
    }
}

TEST(JSONWriter, PrintsNestedContainersInBothLayouts) {
    JSONValue value = JSONValue::object({
        {"a", JSONValue::array({JSONValue::number("1"), JSONValue::array(), JSONValue::object()})},
        {"b", JSONValue::array({JSONValue::object({{"c", JSONValue::boolean(false)}})})},
    });
    std::string pretty;
    JSONWriter::write(value, true, 0, pretty);
    // Empty containers stay on one line even in the indented layout.
    EXPECT_EQ(pretty,
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    [],\n"
              "    {}\n"
              "  ],\n"
              "  \"b\": [\n"
              "    {\n"
              "      \"c\": false\n"
              "    }\n"
              "  ]\n"
              "}");
    std::string compact;
    JSONWriter::write(value, false, 0, compact);
    EXPECT_EQ(compact, R"({"a":[1,[],{}],"b":[{"c":false}]})");
}

TEST(JSONWriter, IndentsFromTheGivenLevelAndAppends) {
    std::string out = "x";
    // Level 2 puts the closing bracket at four spaces and the element at six; the opening bracket
    // follows the existing x without indentation.
    JSONWriter::write(JSONValue::array({JSONValue::null()}), true, 2, out);
    EXPECT_EQ(out, "x[\n      null\n    ]");
}

}  // namespace
}  // namespace ruvel::json
