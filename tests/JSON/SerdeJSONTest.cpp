#include <gtest/gtest.h>

#include <map>
#include <unordered_map>

#include "Error.h"
#include "JSON/SerdeJSON.h"

namespace ruvel::json {
namespace {

struct Child {
    double ratio = 0.5;
    std::optional<std::string> note;

    void encode(ObjectWriter& w) const {
        w.field("ratio", ratio);
        w.field("note", note, Absent::null);
    }
};

struct Example {
    std::string name = "application/json";
    std::int64_t count = 3;
    std::optional<std::string> absent;
    std::vector<std::string> items;
    Child child;
    std::map<std::string, std::string> map{{"b", "x"}, {"B", "y"}};

    void encode(ObjectWriter& w) const {
        w.field("name", name);
        w.field("count", count);
        w.field("absent", absent, Absent::omit);
        w.field("items", items);
        w.field("child", child);
        w.field("map", map);
    }
};

const std::string examplePretty =
    "{\n"
    "  \"name\": \"application/json\",\n"
    "  \"count\": 3,\n"
    "  \"items\": [],\n"
    "  \"child\": {\n"
    "    \"ratio\": 0.5,\n"
    "    \"note\": null\n"
    "  },\n"
    "  \"map\": {\n"
    "    \"B\": \"y\",\n"
    "    \"b\": \"x\"\n"
    "  }\n"
    "}";

TEST(SerdeJSON, WritesTheExampleInBothLayouts) {
    EXPECT_EQ(SerdeJSON::encodePretty(Example{}, false), examplePretty);
    EXPECT_EQ(SerdeJSON::encodePretty(Example{}, true), examplePretty + "\n");
    EXPECT_EQ(SerdeJSON::encodeCompact(Example{}),
              R"({"name":"application/json","count":3,"items":[],"child":{"ratio":0.5,"note":null},)"
              R"("map":{"B":"y","b":"x"}})");
}

struct Optionals {
    std::optional<std::int64_t> value;
    void encode(ObjectWriter& w) const {
        w.field("omitted", value, Absent::omit);
        w.field("nulled", value, Absent::null);
    }
};

TEST(SerdeJSON, AbsentOptionalsFollowTheirPolicy) {
    EXPECT_EQ(SerdeJSON::encodeCompact(Optionals{}), R"({"nulled":null})");
    EXPECT_EQ(SerdeJSON::encodeCompact(Optionals{7}), R"({"omitted":7,"nulled":7})");
    std::vector<std::optional<std::string>> list{"a", std::nullopt, "c"};
    EXPECT_EQ(SerdeJSON::encodeCompact(list), R"(["a",null,"c"])");
}

struct Rewrites {
    void encode(ObjectWriter& w) const {
        w.field("a", 1);
        w.field("b", Child{});
        w.field("c", true);
        w.field("b", "again");
        w.field("a", 3);
    }
};

TEST(SerdeJSON, AMemberWrittenTwiceKeepsItsFirstPlaceAndLastValue) {
    EXPECT_EQ(SerdeJSON::encodeCompact(Rewrites{}), R"({"a":3,"b":"again","c":true})");
}

struct Nothing {
    void encode(ObjectWriter&) const {}
};
struct NothingAsValue {
    void encode(ValueWriter&) const {}
};
struct EmptyContainers {
    void encode(ObjectWriter& w) const {
        w.object("object", [](ObjectWriter&) {});
        w.array("array", [](ArrayWriter&) {});
    }
};

TEST(SerdeJSON, ValuesThatWriteNothingAreEmptyObjects) {
    EXPECT_EQ(SerdeJSON::encodePretty(Nothing{}, false), "{}");
    EXPECT_EQ(SerdeJSON::encodePretty(NothingAsValue{}, true), "{}\n");
    EXPECT_EQ(SerdeJSON::encodePretty(EmptyContainers{}, false), "{\n  \"object\": {},\n  \"array\": []\n}");
}

TEST(SerdeJSON, TopLevelScalarsStandAlone) {
    EXPECT_EQ(SerdeJSON::encodePretty(std::string("a/b"), false), "\"a/b\"");
    EXPECT_EQ(SerdeJSON::encodePretty(2.0, false), "2.0");
    EXPECT_EQ(SerdeJSON::encodePretty(true, true), "true\n");
    EXPECT_EQ(SerdeJSON::encodePretty(nullptr, false), "null");
    EXPECT_EQ(SerdeJSON::encodeCompact(std::optional<int>{}), "null");
    EXPECT_EQ(SerdeJSON::encodeCompact(std::vector<int>{}), "[]");
}

TEST(SerdeJSON, MapsAreSortedByTheirKeysBytes) {
    std::map<std::string, int> ordered{{"b", 1}, {"a", 2}, {"B", 3}, {"ab", 4}, {"\xC3\xA9", 5}, {"Z", 6}};
    const char* expected = R"({"B":3,"Z":6,"a":2,"ab":4,"b":1,"é":5})";
    EXPECT_EQ(SerdeJSON::encodeCompact(ordered), expected);
    std::unordered_map<std::string, int> unordered(ordered.begin(), ordered.end());
    EXPECT_EQ(SerdeJSON::encodeCompact(unordered), expected);
}

// A type stored as one string, as timestamps and raw-value enums are.
struct Stamp {
    std::string text;
    void encode(ValueWriter& w) const { w.string(text); }
};

struct Turn {
    std::string speaker;
    std::vector<double> times;
    void encode(ObjectWriter& w) const {
        w.field("speaker", speaker);
        w.field("times", times);
    }
};

struct Document {
    Stamp at{"2024-01-02T03:04:05Z"};
    std::vector<Turn> turns{{"A", {0.0, 1.5}}, {"B", {}}};
    JSONValue extra = JSONValue::object({{"k", JSONValue::number("1")}});
    void encode(ObjectWriter& w) const {
        w.field("at", at);
        w.field("turns", turns);
        w.field("extra", extra);
        w.field("ratio32", 0.1f);
        w.array("grid", [](ArrayWriter& a) {
            a.array([](ArrayWriter& row) { row.add(1u); row.addNull(); });
            a.object([&a](ObjectWriter& o) { o.field("count", a.count()); });
            a.add("text");
        });
        w.null("none");
    }
};

TEST(SerdeJSON, WritesNestedTypesArraysAndSingleValues) {
    EXPECT_EQ(SerdeJSON::encodeCompact(Document{}),
              R"({"at":"2024-01-02T03:04:05Z","turns":[{"speaker":"A","times":[0.0,1.5]},)"
              R"({"speaker":"B","times":[]}],"extra":{"k":1},"ratio32":0.1,"grid":[[1,null],)"
              R"({"count":2},"text"],"none":null})");
    EXPECT_EQ(SerdeJSON::encodeCompact(std::vector<Stamp>{{"x"}}), R"(["x"])");
    EXPECT_EQ(SerdeJSON::encodeValue(Stamp{"x"}), JSONValue::string("x"));
}

class Refusal : public ErrorOf<Refusal> {
public:
    std::string description() const override { return "refused"; }
};

struct Refuses {
    void encode(ObjectWriter&) const { throw Refusal(); }
};
struct Outer {
    void encode(ObjectWriter& w) const {
        w.field("fine", 1);
        w.field("map", std::map<std::string, Refuses>{{"k", {}}});
    }
};

TEST(SerdeJSON, AnEncodeErrorReachesTheCallerUnchanged) {
    EXPECT_THROW(SerdeJSON::encodePretty(Outer{}, true), Refusal);
    EXPECT_THROW(SerdeJSON::encodeCompact(std::vector<Refuses>(2)), Refusal);
}

TEST(SerdeJSON, CompactTextHasNoLineFeedOutsideStrings) {
    Turn turn{"line\none", {1e300}};
    std::string compact = SerdeJSON::encodeCompact(std::vector<Turn>{turn, turn});
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(compact.find(' '), std::string::npos);
}

}  // namespace
}  // namespace ruvel::json
