/*
 * Compares what ModelCatalog returns with literal tables: the fixed speech lists, the rules for
 * which provider models are offered as text or speech, and the name sort and query filter over
 * ModelInfo values. The helpers build short entries and reduce a result to its ids, so that a test
 * can state an order alone. The tests share no state, and most loop over a local table and stream
 * the failing input into the message.
 */
#include <gtest/gtest.h>

#include "Models/ModelCatalog.h"

namespace ruvel {
namespace {

using std::nullopt;
namespace Catalog = ModelCatalog;

// The last two fields stay null, so comparing a catalog entry with this also asserts that it
// carries no value there.
ModelInfo model(std::string id, std::optional<std::string> name = nullopt) {
    return {std::move(id), std::move(name), nullopt, nullopt};
}

std::vector<std::string> ids(const std::vector<ModelInfo>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) out.push_back(m.id);
    return out;
}

TEST(ModelCatalog, FixedLists) {
    EXPECT_EQ(Catalog::elevenLabsSpeech(),
              (std::vector{model("scribe_v3", "Scribe v3"), model("scribe_v2", "Scribe v2"),
                           model("scribe_v2_medical", "Scribe v2 Medical")}));
    EXPECT_EQ(ids(Catalog::localSpeech()),
              (std::vector<std::string>{"large-v3-v20240930_turbo", "large-v3-v20240930_turbo_632MB",
                                        "large-v3-v20240930", "large-v3-v20240930_626MB", "large-v3_turbo", "large-v3",
                                        "large-v2_turbo", "large-v2", "medium", "small", "base", "tiny"}));
    // The ids alone would hide an entry that had gained a name or another value, so each entry
    // must equal one built from its id only.
    for (const auto& m : Catalog::localSpeech()) EXPECT_EQ(m, model(m.id)) << m.id;
}

TEST(ModelCatalog, OpenAIRules) {
    struct Row {
        const char* id;
        bool text;
        bool speech;
        bool diarizing;
    };
    for (const Row& row : {
             // Upper and lower case count the same, as Model-TTS-2 and text-EMBEDDING-3 show.
             // Speech is narrower than "not text": whisper-1 must match as a whole id, so
             // whisper-2 and whisper-1-hd are offered for neither use.
             Row{"model-7", true, false, false},
             Row{"gpt-4o", true, false, false},
             Row{"Model-TTS-2", false, false, false},
             Row{"deep-research-1", false, false, false},
             Row{"x-delivery", false, false, false},
             Row{"alpha-transcribe", false, false, false},
             Row{"text-EMBEDDING-3", false, false, false},
             Row{"gpt-image-1", false, false, false},
             Row{"omni-moderation", false, false, false},
             Row{"gpt-realtime", false, false, false},
             Row{"whisper-1", false, true, false},
             Row{"WHISPER-1", false, true, false},
             Row{"whisper-2", false, false, false},
             Row{"whisper-1-hd", false, false, false},
             Row{"gpt-4o-transcribe-diarize", false, true, true},
             Row{"GPT-4O-Transcribe-Diarize-2", false, true, true},
             // Lower-casing maps letters, it does not fold them: the long s stays no "s".
             Row{"re\u017Fearch", true, false, false},
             Row{"\u00C9t\u00E9-SEARCH", false, false, false},
         }) {
        // All three predicates run on each id, so a speech row also proves that the model is kept
        // out of the text list.
        EXPECT_EQ(Catalog::offersOpenAI(row.id), row.text) << row.id;
        EXPECT_EQ(Catalog::offersOpenAISpeech(row.id), row.speech) << row.id;
        EXPECT_EQ(Catalog::isOpenAIDiarizing(row.id), row.diarizing) << row.id;
    }
}

TEST(ModelCatalog, OpenRouterModalitiesMustBeExactlyOne) {
    using L = std::vector<std::string>;
    struct Row {
        L modalities;
        bool text;
        bool speech;
    };
    // The list must hold one element that matches byte for byte. Two equal entries fail, and so do
    // a capital letter and a trailing space.
    for (const Row& row :
         {Row{{"text"}, true, false}, Row{{"transcription"}, false, true}, Row{{}, false, false},
          Row{{"text", "text"}, false, false}, Row{{"Text"}, false, false}, Row{{"text", "image"}, false, false},
          Row{{"transcription", "text"}, false, false}, Row{{"text "}, false, false}}) {
        // A vector has no stream operator, hence PrintToString for the message.
        EXPECT_EQ(Catalog::offersOpenRouter(row.modalities), row.text) << testing::PrintToString(row.modalities);
        EXPECT_EQ(Catalog::offersOpenRouterSpeech(row.modalities), row.speech)
            << testing::PrintToString(row.modalities);
    }
}

TEST(ModelCatalog, SortedByName) {
    struct Row {
        const char* name;
        std::vector<ModelInfo> input;
        std::vector<std::string> expected;
    };
    // The key is the name, or the id if there is none, lower-cased and normalised; ties fall back
    // to the raw id bytes, where "B" (0x42) precedes "a" (0x61). Composed é is U+00E9 and sorts
    // after z; a decomposed form would put it between e and z. In the sigma row both names must
    // become equal: a plain σ (U+03C3) at the end of the capitals would sort after ς (U+03C2) and
    // put "2" first.
    for (const Row& row : {
             Row{"empty", {}, {}},
             Row{"NameBeforeIdOfTheOther", {model("Beta"), model("z", "alpha")}, {"z", "Beta"}},
             Row{"CaseOnlyDifferenceOrdersById", {model("m2", "GPT Mini"), model("m1", "gpt mini")}, {"m1", "m2"}},
             Row{"IdTiesByBytesPrefixFirst", {model("ab", "n"), model("a", "N"), model("B", "n")}, {"B", "a", "ab"}},
             Row{"CanonicallyEquivalentNamesAreEqual", {model("2", "Caf\u00E9"), model("1", "Cafe\u0301")}, {"1", "2"}},
             Row{"CodePointOrderAfterNormalising",
                 {model("e-acute", "\u00E9"), model("z", "z"), model("e", "e"), model("cjk", "\u4E2D")},
                 {"e", "z", "e-acute", "cjk"}},
             Row{"UnicodeLowerCase", {model("b", "\u00C9B"), model("a", "\u00E9a")}, {"a", "b"}},
             Row{"GreekFinalSigma", {model("2", "\u03BF\u03C2"), model("1", "\u039F\u03A3")}, {"1", "2"}},
         }) {
        EXPECT_EQ(ids(Catalog::sortedByName(row.input)), row.expected) << row.name;
    }
}

TEST(ModelCatalog, SortIsStableForEqualEntries) {
    // Both entries share the id and differ in name only by case, so the sort sees a tie. The other
    // fields tell them apart in the result, which must keep their input order.
    ModelInfo first{"same", "Name", 100, nullopt};
    ModelInfo second{"same", "name", nullopt, 7};
    auto sorted = Catalog::sortedByName({first, model("a", "a"), second});
    EXPECT_EQ(sorted, (std::vector{model("a", "a"), first, second}));
}

TEST(ModelCatalog, Matches) {
    const ModelInfo medical = model("scribe_v2_medical", "Scribe v2 Medical");
    struct Row {
        ModelInfo model;
        const char* query;
        bool matches;
    };
    // White space splits the query into pieces, and each must occur somewhere in the lower-cased
    // text, in any order; a blank query has no pieces and matches. "v3 medical" fails because v3
    // is absent. İ lower-cases to i plus U+0307, so as a query it misses plain "Istanbul", while
    // the decomposed query finds it in a name.
    for (const Row& row : {
             Row{medical, "", true},
             Row{medical, "   ", true},
             Row{medical, "\n\t\u3000", true},
             Row{medical, "SCRIBE v2", true},
             Row{medical, "v3 medical", false},
             Row{medical, "medical  SCRIBE", true},
             Row{medical, "_v2_ med", true},
             Row{model("gpt-4o"), "4o gpt", true},
             Row{model("gpt-4o"), "gpt-4o ", true},
             Row{model("gpt-4o"), "4o mini", false},
             // The id and name are joined by one space, which a query piece cannot hold.
             Row{model("a", "b"), "a b", true},
             Row{model("a", "b"), "ab", false},
             Row{model("m", "\u00C9cole Fran\u00E7aise"), "\u00E9COLE fran\u00C7", true},
             Row{model("m", "\u00C9cole"), "e\u0301cole", true},
             Row{model("m", "Istanbul"), "\u0130stanbul", false},
             Row{model("m", "\u0130stanbul"), "i\u0307stanbul", true},
             Row{model("m", "\u4E2D\u6587\u6A21\u578B"), "\u6A21\u578B", true},
             Row{model("m", "Model\u00A0X"), "model\u2003x", true},
         }) {
        EXPECT_EQ(Catalog::matches(row.model, row.query), row.matches)
            << row.model.id << " / " << row.model.name.value_or("") << " ? " << row.query;
    }
}

}  // namespace
}  // namespace ruvel
