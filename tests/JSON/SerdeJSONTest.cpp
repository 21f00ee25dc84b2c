/*
 * Exercises the encoder end to end: types with an encode method write themselves through an object
 * or value writer, and the result is taken as compact text, indented text or a value tree. Many
 * cases compare exact text, because member order, number form and indentation all matter.
 * Rewriting is covered at length: a key written again keeps its first place and takes the last
 * value, at whatever depth it sits. Maps are ordered by key bytes, and an exception thrown while
 * encoding passes through to the caller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <unordered_map>

#include "Base/Error.h"
#include "JSON/JSONWriter.h"
#include "JSON/SerdeJSON.h"

namespace ruvel::json {
namespace {

// An unset note is still written, as null, so a default Child encodes as
// {"ratio":0.5,"note":null}.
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
    // B is byte 0x42 and b is 0x62, so B is printed first although it is listed second here.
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

// The absent member leaves no line at all. There is no final line feed either; the encoder adds
// one when its second argument is true.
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

// One optional goes out under both policies, so a set value has to appear twice and an unset one
// once.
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
    // An array element cannot be left out without shifting those after it, so an empty optional
    // becomes null.
    std::vector<std::optional<std::string>> list{"a", std::nullopt, "c"};
    EXPECT_EQ(SerdeJSON::encodeCompact(list), R"(["a",null,"c"])");
}

// The rewrites change kind too: b goes from an object to a string and must leave nothing of the
// object behind.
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

// Rewrites spread over nesting levels: the replaced text moves into place
// with its indentation, the members after it keep theirs, and keys of a
// closed nested object do not count as the outer object's.
struct NestedRewrites {
    // After the first call a holds x and y, and the outer x is still new. The long array then
    // makes a grow, which pushes x along, so the write of 2 has to find x at its new position; 0
    // finally shrinks a, leaving {"a":0,"x":2}.
    void encode(ObjectWriter& w) const {
        w.object("a", [](ObjectWriter& a) {
            a.field("x", 1);
            a.field("y", std::vector<int>{1, 2});
            a.field("x", Child{});
        });
        w.field("x", "outer");
        w.field("a", std::vector<std::string>{"long enough to grow"});
        w.field("x", 2);
        w.field("a", 0);
    }
};

TEST(SerdeJSON, RewrittenMembersMoveIntoTheirFirstPlace) {
    EXPECT_EQ(SerdeJSON::encodeCompact(NestedRewrites{}), R"({"a":0,"x":2})");
    // Here a grows while b already follows it, and b is replaced while c follows, so both moves
    // have later text to preserve.
    struct Grows {
        void encode(ObjectWriter& w) const {
            w.field("a", 0);
            w.field("b", "b");
            w.field("a", std::vector<Child>{{}});
            w.field("c", true);
            w.field("b", std::map<std::string, int>{{"k", 1}});
        }
    };
    EXPECT_EQ(SerdeJSON::encodePretty(Grows{}, false),
              "{\n"
              "  \"a\": [\n"
              "    {\n"
              "      \"ratio\": 0.5,\n"
              "      \"note\": null\n"
              "    }\n"
              "  ],\n"
              "  \"b\": {\n"
              "    \"k\": 1\n"
              "  },\n"
              "  \"c\": true\n"
              "}");
    // Writing o again through the keyed object() starts afresh: k from the first call is gone.
    // Inside the new object j is itself rewritten, so a replacement happens within a replacement.
    struct Inner {
        void encode(ObjectWriter& w) const {
            w.object("o", [](ObjectWriter& o) { o.field("k", 1); });
            w.field("k", 2);
            w.object("o", [](ObjectWriter& o) {
                o.field("j", 3);
                o.field("j", 4);
            });
        }
    };
    EXPECT_EQ(SerdeJSON::encodeCompact(Inner{}), R"({"o":{"j":4},"k":2})");
}

// A single value written several times: the last write wins, and object()
// keeps the members of an object already there.
struct ValueRewrites {
    // The array and the string are discarded in turn. The first object() starts empty and the next
    // two reopen it, so a ends as 3, still in front of b.
    void encode(ValueWriter& w) const {
        w.array().add(1);
        w.string("gone");
        w.object().field("a", 1);
        w.object().field("b", 2);
        w.object().field("a", 3);
    }
};
struct ValueBecomesScalar {
    void encode(ValueWriter& w) const {
        w.object().field("a", Child{});
        w.float32(0.25f);
    }
};

TEST(SerdeJSON, AValueWrittenTwiceKeepsTheLastWrite) {
    EXPECT_EQ(SerdeJSON::encodeCompact(ValueRewrites{}), R"({"a":3,"b":2})");
    // Two elements show that nothing of the discarded object remains between them or upsets the
    // separator and indentation.
    EXPECT_EQ(SerdeJSON::encodePretty(std::vector<ValueBecomesScalar>(2), false), "[\n  0.25,\n  0.25\n]");
    struct Holder {
        void encode(ObjectWriter& w) const {
            w.field("v", ValueBecomesScalar{});
            w.field("a", 1);
        }
    };
    EXPECT_EQ(SerdeJSON::encodeCompact(Holder{}), R"({"v":0.25,"a":1})");
}

TEST(SerdeJSON, TheValueTreeHoldsWhatIsPrinted) {
    struct Mixed {
        void encode(ObjectWriter& w) const {
            w.field("quote\"key", "line\n\t\"q\" \\ \x01/");
            // The float window applies here, giving 0.000001; a double 1e-6 would print in
            // exponent form.
            w.field("ratio32", 1e-6f);
            // Too large for a double to hold exactly; the tree keeps numbers as text, so no digit
            // is lost.
            w.field("big", std::uint64_t{18446744073709551615u});
            // Elements of std::vector<bool> are proxy objects, not bool references, and still have
            // to come out as true and false.
            w.field("flags", std::vector<bool>{true, false});
            w.null("none");
            w.object("empty", [](ObjectWriter&) {});
            w.array("nested", [](ArrayWriter& a) {
                a.array([](ArrayWriter&) {});
                a.add(-2.5);
            });
        }
    };
    const JSONValue tree = SerdeJSON::encodeValue(Mixed{});
    const auto& members = tree.asObject();
    // ASSERT stops the test here, since the indexing below needs seven members.
    ASSERT_EQ(members.size(), 7u);
    EXPECT_EQ(members[0].key, "quote\"key");
    EXPECT_EQ(members[0].value, JSONValue::string("line\n\t\"q\" \\ \x01/"));
    EXPECT_EQ(members[1].value, JSONValue::number("0.000001"));
    EXPECT_EQ(members[2].value, JSONValue::number("18446744073709551615"));
    EXPECT_EQ(members[3].value.asArray().at(1), JSONValue::boolean(false));
    EXPECT_TRUE(members[4].value.isNull());
    EXPECT_EQ(members[5].value, JSONValue::object());
    EXPECT_EQ(members[6].value.asArray().at(1), JSONValue::number("-2.5"));
    std::string printed;
    JSONWriter::write(tree, false, 0, printed);
    // Printing the tree and encoding directly have to agree byte for byte, which ties the checks
    // above to the printed form.
    EXPECT_EQ(printed, SerdeJSON::encodeCompact(Mixed{}));
    // A tree written as a value is printed at the depth where it lands.
    EXPECT_EQ(SerdeJSON::encodePretty(std::vector<JSONValue>{JSONValue::array({JSONValue::null()})}, false),
              "[\n  [\n    null\n  ]\n]");
}

struct Nothing {
    void encode(ObjectWriter&) const {}
};
// A value writer could have taken any kind; one left untouched still yields {} and not null or
// empty text.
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
    // With no member to omit, an empty optional at the top level is written as null.
    EXPECT_EQ(SerdeJSON::encodeCompact(std::optional<int>{}), "null");
    EXPECT_EQ(SerdeJSON::encodeCompact(std::vector<int>{}), "[]");
}

TEST(SerdeJSON, MapsAreSortedByTheirKeysBytes) {
    // The key beginning with byte 0xC3 comes last, which holds only if bytes compare as unsigned.
    std::map<std::string, int> ordered{{"b", 1}, {"a", 2}, {"B", 3}, {"ab", 4}, {"\xC3\xA9", 5}, {"Z", 6}};
    const char* expected = R"({"B":3,"Z":6,"a":2,"ab":4,"b":1,"é":5})";
    EXPECT_EQ(SerdeJSON::encodeCompact(ordered), expected);
    // Iteration order of an unordered_map is unspecified, so matching the expected text takes a
    // sort by the encoder.
    std::unordered_map<std::string, int> unordered(ordered.begin(), ordered.end());
    EXPECT_EQ(SerdeJSON::encodeCompact(unordered), expected);
}

// Compares through unsigned char because std::tolower is undefined for negative values other than
// EOF, and a byte such as 0xC3 is negative where plain char is signed.
struct CaseInsensitive {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
    }
};

TEST(SerdeJSON, MapsAreSortedByBytesWhateverTheirComparator) {
    const char* expected = R"({"B":3,"Z":6,"a":2,"ab":4,"b":1,"é":5})";
    // Iterates as é, b, ab, a, Z, B, the exact reverse of what has to be printed.
    std::map<std::string, int, std::greater<>> reversed{{"b", 1},  {"a", 2},        {"B", 3},
                                                        {"ab", 4}, {"\xC3\xA9", 5}, {"Z", 6}};
    EXPECT_EQ(SerdeJSON::encodeCompact(reversed), expected);
    // B is left out because this comparator treats it as the same key as b. The map itself holds Z
    // after b, yet Z has to be printed first.
    std::map<std::string, int, CaseInsensitive> folded{{"b", 1}, {"a", 2}, {"ab", 4}, {"\xC3\xA9", 5}, {"Z", 6}};
    EXPECT_EQ(SerdeJSON::encodeCompact(folded), R"({"Z":6,"a":2,"ab":4,"b":1,"é":5})");
    // std::less<> is a different type from the default std::less<std::string>, though it gives the
    // same order.
    std::map<std::string, int, std::less<>> transparent(reversed.begin(), reversed.end());
    EXPECT_EQ(SerdeJSON::encodeCompact(transparent), expected);
}

// Many members written one by one, as a large correction map is: each key is
// looked up among those already written, then some are written again.
struct ManyMembers {
    int count;
    // With a count of 5 the keys m0, m4 and m2 are rewritten, m1 and m3 keep their numbers, and
    // nested and after make seven in all. The test needs a count of at least 4: at 3, count / 2 is
    // 1 and m1 would no longer be a number.
    void encode(ObjectWriter& w) const {
        for (int i = 0; i < count; ++i) w.field("m" + std::to_string(i), i);
        w.object("nested", [](ObjectWriter& n) {
            // These names repeat outer ones, so a lookup that ignored nesting would hit the wrong
            // member.
            for (int i = 0; i < 20; ++i) n.field("m" + std::to_string(i), -i);
            n.field("m3", "again");
        });
        w.field("m0", "first");
        w.field("m" + std::to_string(count - 1), "last");
        w.field("m" + std::to_string(count / 2), std::vector<int>{1, 2});
        w.field("after", 0);
    }
};

TEST(SerdeJSON, ManyMembersWrittenOneByOneKeepTheirRules) {
    // At 40000, scanning all earlier keys for each new one would take about 800 million
    // comparisons.
    for (int count : {5, 17, 40000}) {
        In in = In::parse(SerdeJSON::encodeCompact(ManyMembers{count}));
        auto keys = in.keys();
        ASSERT_EQ(keys.size(), static_cast<std::size_t>(count) + 2) << count;
        EXPECT_EQ(keys[0], "m0");
        // The rewrites after nested add no keys, so it stays right behind the counted members.
        EXPECT_EQ(keys[static_cast<std::size_t>(count)], "nested");
        EXPECT_EQ(keys.back(), "after");
        EXPECT_EQ(in["m0"].string(), "first");
        EXPECT_EQ(in["m1"].int64(), 1);
        EXPECT_EQ(in["m" + std::to_string(count - 1)].string(), "last");
        EXPECT_EQ(in["m" + std::to_string(count / 2)].decode<std::vector<int>>(), (std::vector<int>{1, 2}));
        EXPECT_EQ(in["nested"].keys().size(), 20u);
        EXPECT_EQ(in["nested"]["m3"].string(), "again");
        EXPECT_EQ(in["nested"]["m4"].int64(), -4);
    }
    struct NestedMany {
        void encode(ObjectWriter& w) const { w.field("inner", ManyMembers{30}); }
    };
    In nested = In::parse(SerdeJSON::encodeCompact(NestedMany{}));
    EXPECT_EQ(nested["inner"]["m29"].string(), "last");
    // Thirty members plus nested and after, now counted one level below the top.
    EXPECT_EQ(nested["inner"].keys().size(), 32u);
}

// A type stored as one string, as timestamps and raw-value enums are.
struct SerdeStamp {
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
    SerdeStamp at{"2024-01-02T03:04:05Z"};
    std::vector<Turn> turns{{"A", {0.0, 1.5}}, {"B", {}}};
    // A ready-made tree sits among ordinary fields and is written as part of the document, not as
    // a quoted string.
    JSONValue extra = JSONValue::object({{"k", JSONValue::number("1")}});
    void encode(ObjectWriter& w) const {
        w.field("at", at);
        w.field("turns", turns);
        w.field("extra", extra);
        w.field("ratio32", 0.1f);
        w.array("grid", [](ArrayWriter& a) {
            a.array([](ArrayWriter& row) {
                row.add(1u);
                row.addNull();
            });
            // The count already includes the object being written: [1,null] is the first element
            // and this one the second, hence 2.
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
    EXPECT_EQ(SerdeJSON::encodeCompact(std::vector<SerdeStamp>{{"x"}}), R"(["x"])");
    // A value written as one string gives a string node, with no object around it.
    EXPECT_EQ(SerdeJSON::encodeValue(SerdeStamp{"x"}), JSONValue::string("x"));
}

// Being a distinct type, it makes EXPECT_THROW fail if the encoder replaces the error with an
// unrelated one.
class Refusal : public ErrorOf<Refusal> {
public:
    Refusal() : ErrorOf("refused") {}
};

struct Refuses {
    void encode(ObjectWriter&) const { throw Refusal(); }
};
// The throw comes after fine has been written and from inside a map, so the error leaves through
// several open containers.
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
    // The line feed in speaker has to be written as an escape, so a raw one could come only from
    // layout. The strings hold no spaces either, which lets both searches cover the whole output.
    Turn turn{"line\none", {1e300}};
    std::string compact = SerdeJSON::encodeCompact(std::vector<Turn>{turn, turn});
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(compact.find(' '), std::string::npos);
}

}  // namespace
}  // namespace ruvel::json
