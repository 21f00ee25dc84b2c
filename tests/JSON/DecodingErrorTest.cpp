/*
 * Checks the one-line texts that decoding failures are reported with. Errors of each kind are
 * built by hand from a coding path of keys and indexes, then described. The remaining tests cover
 * errors of other types and a decoding error carried inside a ContextError.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Base/Error.h"
#include "JSON/DecodingError.h"

namespace ruvel::json {
namespace {

AnyCodingKey k(const char* text) { return AnyCodingKey::key(text); }
AnyCodingKey i(std::int64_t position) { return AnyCodingKey::index(position); }

// Keys are joined by dots and indexes go in brackets, while empty keys vanish: "", "a", "b" reads
// as a.b. The missing key of keyNotFound stands apart from the path, which names the object that
// lacks it. The message given to dataCorrupted stays out of the text.
TEST(DecodingError, DescribesEachKindWithItsLocation) {
    const struct {
        DecodingError error;
        const char* text;
    } cases[] = {
        {DecodingError::typeMismatch("Int", {k("count")}), "invalid type, expected Int at `count`"},
        {DecodingError::valueNotFound("Bool", {k("items"), i(1)}), "invalid null, expected Bool at `items[1]`"},
        {DecodingError::keyNotFound(k("id"), {}), "missing field `id`"},
        {DecodingError::keyNotFound(k("id"), {k("name")}), "missing field `id` at `name`"},
        {DecodingError::dataCorrupted({k("count")}, "never shown"), "invalid value at `count`"},
        {DecodingError::dataCorrupted({}, "never shown"), "invalid JSON"},
        {DecodingError::typeMismatch("String", {k("transcription"), k("keyterms"), i(3)}),
         "invalid type, expected String at `transcription.keyterms[3]`"},
        {DecodingError::typeMismatch("String", {i(0), k("id")}), "invalid type, expected String at `[0].id`"},
        {DecodingError::typeMismatch("String", {i(2), i(5)}), "invalid type, expected String at `[2][5]`"},
        {DecodingError::typeMismatch("String", {k(""), k("a"), k("b")}), "invalid type, expected String at `a.b`"},
        {DecodingError::typeMismatch("String", {k(""), i(4)}), "invalid type, expected String at `[4]`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describeDecodingError(c.error), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(DecodingError, AnyOtherErrorIsInvalidJSON) {
    EXPECT_EQ(describeDecodingError(std::runtime_error("disk on fire")), "invalid JSON");
    // The description does not look inside a wrapper: the missing field within is not mentioned.
    EXPECT_EQ(describeDecodingError(ContextError("reading", DecodingError::keyNotFound(k("id"), {}))), "invalid JSON");
}

TEST(DecodingError, SurvivesCloningForErrorChains) {
    DecodingError original = DecodingError::keyNotFound(k("id"), {k("name")});
    ContextError wrapped("settings", original);
    EXPECT_EQ(wrapped.description(), "settings: missing field `id` at `name`");
    // The cast succeeds only if the wrapper kept the error's full type; a copy sliced to a base
    // class would give null here.
    auto copy = std::dynamic_pointer_cast<const DecodingError>(wrapped.underlying());
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, original);
}

}  // namespace
}  // namespace ruvel::json
