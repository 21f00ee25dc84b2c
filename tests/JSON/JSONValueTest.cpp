/*
 * Checks that JSON trees can be copied, compared, read, printed and freed at extreme depth, and
 * what makes two small trees equal. The nesting helpers build from the leaf outwards, and a third
 * helper finds that leaf again so a test can change it. Writer, encoder and reader results are
 * held against one expected compact text.
 */
#include <gtest/gtest.h>

#include "JSON/JSONValue.h"
#include "JSON/JSONWriter.h"
#include "JSON/SerdeJSON.h"

namespace ruvel::json {
namespace {

// Far deeper than a recursive walk of the tree could go on the stack.
constexpr std::size_t deep = 100000;

// Each pass moves the tree into a new one-element array, so no level copies what is below it.
// Depth 2 around 1 gives [[1]], and depth 0 returns the value as passed.
JSONValue nestedArrays(std::size_t depth, JSONValue innermost) {
    JSONValue tree = std::move(innermost);
    for (std::size_t i = 0; i < depth; ++i) {
        JSONValue::Array wrapper;
        wrapper.push_back(std::move(tree));
        tree = JSONValue::array(std::move(wrapper));
    }
    return tree;
}

JSONValue nestedObjects(std::size_t depth, JSONValue innermost) {
    JSONValue tree = std::move(innermost);
    for (std::size_t i = 0; i < depth; ++i) {
        JSONValue::Object wrapper;
        wrapper.push_back({"k", std::move(tree)});
        tree = JSONValue::object(std::move(wrapper));
    }
    return tree;
}

// Follows the first child in a loop, so depth costs no stack. Every container on the way must have
// an element, since front() on an empty one is undefined.
JSONValue& innermost(JSONValue& tree) {
    JSONValue* at = &tree;
    while (at->kind() == JSONValue::Kind::array || at->kind() == JSONValue::Kind::object) {
        at = at->kind() == JSONValue::Kind::array ? &at->asArray().front() : &at->asObject().front().value;
    }
    return *at;
}

TEST(JSONValue, TreesOfAnyDepthCopyCompareReadPrintAndFree) {
    struct Case {
        JSONValue tree;
        std::string compact;
    };
    std::string objects;
    for (std::size_t i = 0; i < deep; ++i) objects += R"({"k":)";
    objects += "null" + std::string(deep, '}');
    Case cases[] = {
        {nestedArrays(deep, JSONValue::number("1")), std::string(deep, '[') + "1" + std::string(deep, ']')},
        {nestedObjects(deep, JSONValue::null()), objects},
    };
    for (auto& c : cases) {
        std::string printed;
        JSONWriter::write(c.tree, false, 0, printed);
        // Compared inside EXPECT_TRUE because EXPECT_EQ prints its operands on failure, and these
        // texts run to 200001 and 600004 characters.
        EXPECT_TRUE(printed == c.compact);
        EXPECT_TRUE(SerdeJSON::encodeCompact(c.tree) == c.compact);
        EXPECT_TRUE(JSONValue::readCompact(c.compact) == c.tree);
        EXPECT_TRUE(SerdeJSON::encodeValue(c.tree) == c.tree);

        JSONValue copy = c.tree;
        EXPECT_TRUE(copy == c.tree);
        // If the copy shared nodes with the original, this write would show in both and they would
        // still compare equal.
        innermost(copy) = JSONValue::string("changed");
        EXPECT_FALSE(copy == c.tree);
        // Assigns over a tree that is itself deep, so the old contents have to be released as
        // well.
        copy = c.tree;
        EXPECT_TRUE(copy == c.tree);
    }
}

TEST(JSONValue, ComparesStructurally) {
    auto member = [](const char* key, JSONValue value) { return JSONValue::Member{key, std::move(value)}; };
    const JSONValue base = JSONValue::object({member("a", JSONValue::array({JSONValue::number("1")}))});
    EXPECT_EQ(base, JSONValue::object({member("a", JSONValue::array({JSONValue::number("1")}))}));
    // Numbers compare by their text, so 1 and 1.0 are unequal; the number 1 and the string "1"
    // differ by kind alone.
    const JSONValue different[] = {
        JSONValue::object({member("b", JSONValue::array({JSONValue::number("1")}))}),
        JSONValue::object({member("a", JSONValue::array({JSONValue::number("1.0")}))}),
        JSONValue::object({member("a", JSONValue::array({JSONValue::string("1")}))}),
        JSONValue::object({member("a", JSONValue::array())}),
        JSONValue::object({member("a", JSONValue::object())}),
        JSONValue::object(),
        JSONValue::null(),
    };
    for (const auto& other : different) EXPECT_NE(base, other);
    EXPECT_NE(JSONValue::boolean(true), JSONValue::boolean(false));
    EXPECT_EQ(JSONValue::array(), JSONValue::array());
}

}  // namespace
}  // namespace ruvel::json
