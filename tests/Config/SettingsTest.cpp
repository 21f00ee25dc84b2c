/*
 * Checks the settings themselves: their JSON form, the rules they must meet, and the small helpers
 * on the transcription and processing parts. Reading is strict about JSON types and unknown
 * members but leaves value rules to validate, which is a separate step; writing validates first.
 * The file tests go through SettingsStore on a temporary file, the rule tests run one table of
 * changes against default settings, and the remaining tests work in memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Config/Settings.h"
#include "Config/SettingsStore.h"
#include "JSON/SerdeJSON.h"
#include "Support/TempDir.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

using test::readFile;
using test::writeFile;

// A fixed path used only to expand a leading tilde; nothing has to exist there.
const std::filesystem::path home = "/home/user";

// Each test gets a fresh folder, and the settings file in it does not exist until a test writes
// it.
class SettingsFile : public testing::Test {
protected:
    test::TempDir temp;
    std::filesystem::path file = temp / "settings.json";

    Settings read(const std::string& content) {
        writeFile(file, content);
        // The file was written just above, so the optional holds a value and can be dereferenced;
        // broken content throws instead.
        return *SettingsStore::read(file, true);
    }

    // The text of the error reading `content` gives, without the file's path.
    std::string readFailure(const std::string& content) {
        writeFile(file, content);
        try {
            SettingsStore::read(file, true);
        } catch (const SettingsError& error) {
            EXPECT_EQ(error.kind(), SettingsError::Kind::invalidFile);
            // The full message is checked here once, so that the callers can compare just the part
            // after the path.
            EXPECT_EQ(error.description(), "invalid settings file " + file.string() + ": " + error.text());
            return error.text();
        }
        return "read";
    }
};

// Gives the message of the first broken rule, or "valid". Errors of this kind carry no file
// prefix, so the description and the text must match.
std::string validationFailure(const Settings& settings) {
    try {
        settings.validate(home);
    } catch (const SettingsError& error) {
        EXPECT_EQ(error.kind(), SettingsError::Kind::invalid);
        EXPECT_EQ(error.description(), error.text());
        return error.text();
    }
    return "valid";
}

TEST_F(SettingsFile, DefaultsAreWrittenWithoutBuiltInValuesAndReadBackEqual) {
    // The whole text is compared, so member order, indentation and the final newline are pinned as
    // well. The engine, local_model and local_base members are left out while they hold their
    // built-in values, but an unset cleanup or summary model is written as null.
    SettingsStore::write(Settings(), file, home);
    EXPECT_EQ(readFile(file), R"({
  "data_dir": "~/Plaud",
  "interval_minutes": 15,
  "request_delay_ms": 250,
  "api_base": ")" + std::string(Defaults::apiBase) +
                                  R"(",
  "start_at_login": false,
  "trash_removed_recordings": false,
  "transcription": {
    "enabled": true,
    "model": "scribe_v3",
    "language": "cs",
    "keyterms": [],
    "low_credit_hours": 2.0,
    "delete_remote": true,
    "use_speaker_library": true,
    "max_attempts": 3,
    "speaker_names": {}
  },
  "processing": {
    "enabled": true,
    "cleanup_model": null,
    "summary_model": null,
    "rename_folders": true,
    "max_attempts": 3
  }
}
)");
    // Passing false lets a missing file give no value, which would not equal Settings(), so this
    // also proves that the file is there.
    EXPECT_EQ(SettingsStore::read(file, false), Settings());
    // The mask clears the write bits of group and others. 0644 has neither, so the expected mode
    // is 0644: writable by the owner, readable by the rest.
    EXPECT_EQ(test::modeOf(file), 0644u & ~0022u);
}

TEST_F(SettingsFile, ChangedValuesRoundTrip) {
    Settings s;
    s.dataDir = "/srv/archive";
    s.startAtLogin = true;
    s.transcription.engine = ModelProvider::local;
    s.transcription.localModel = "small";
    // No language means automatic detection and is written as "auto".
    s.transcription.language = std::nullopt;
    s.transcription.keyterms = {"Ruvel", "Opus"};
    s.transcription.lowCreditHours = 0.5;
    // Given in reverse order on purpose: the map sorts its keys, so spk_a comes first in the file
    // and the output does not depend on insertion order.
    s.transcription.speakerNames = {{"spk_b", "Bob"}, {"spk_a", "Alice"}};
    s.processing.cleanupModel = ModelChoice{ModelProvider::openai, "gpt-4o"};
    s.processing.summaryModel = ModelChoice{ModelProvider::local, "qwen"};
    s.processing.localBase = "http://127.0.0.1:8080/v1";
    SettingsStore::write(s, file, home);
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\"engine\": \"local\""), std::string::npos);
    EXPECT_NE(text.find("\"local_model\": \"small\""), std::string::npos);
    EXPECT_NE(text.find("\"language\": \"auto\""), std::string::npos);
    EXPECT_LT(text.find("spk_a"), text.find("spk_b"));
    EXPECT_NE(text.find("\"cleanup_model\": {\n      \"provider\": \"openai\",\n      \"model\": \"gpt-4o\"\n    }"),
              std::string::npos);
    EXPECT_NE(text.find("\"local_base\": \"http://127.0.0.1:8080/v1\""), std::string::npos);
    EXPECT_EQ(SettingsStore::read(file, true), s);
}

TEST_F(SettingsFile, EmptyAndNullMembersTakeDefaults) {
    EXPECT_EQ(read("{}"), Settings());
    EXPECT_EQ(read(R"({"data_dir": null, "interval_minutes": null, "request_delay_ms": null, "api_base": null,
        "start_at_login": null, "trash_removed_recordings": null, "transcription": null, "processing": null})"),
              Settings());
    // A null language gives the built-in default, not automatic detection. Automatic detection has
    // to be written as "auto".
    EXPECT_EQ(read(R"({"transcription": {"language": null, "keyterms": null, "speaker_names": null}})"), Settings());
    EXPECT_EQ(read(R"({"processing": {"cleanup_model": null, "local_base": null}})"), Settings());
}

TEST_F(SettingsFile, RefusesUnknownMembersWithTheirPath) {
    // An unknown member is refused rather than skipped, so a misspelled setting cannot go
    // unnoticed. The path in the message leads to it through nested objects.
    EXPECT_EQ(readFailure(R"({"interval": 5})"), "invalid value at `interval`");
    EXPECT_EQ(readFailure(R"({"transcription": {"engine_name": "x"}})"),
              "invalid value at `transcription.engine_name`");
    EXPECT_EQ(readFailure(R"({"processing": {"rename": true}})"), "invalid value at `processing.rename`");
    EXPECT_EQ(readFailure(R"({"processing": {"cleanup_model": {"provider": "openai", "model": "m", "x": 1}}})"),
              "invalid value at `processing.cleanup_model.x`");
    // Speaker identifiers are free keys.
    EXPECT_EQ(read(R"({"transcription": {"speaker_names": {"anything": "Name"}}})").transcription.speakerNames.size(),
              1u);
}

TEST_F(SettingsFile, RefusesValuesOfTheWrongKind) {
    // One broken file content and the error text it must give, without the prefix that names the
    // file.
    struct Case {
        std::string content;
        std::string text;
    };
    // Null is tolerated for members that have a default, but not inside a list or for the provider
    // of a model choice. Paths use dots for members and brackets for list positions, counted from
    // zero. Provider names match by exact case, so "OpenAI" is not "openai".
    for (const Case& c : {
             Case{"", "invalid JSON"},
             Case{R"({"data_dir": "~/x")", "invalid JSON"},
             Case{"[]", "invalid type, expected Object"},
             Case{R"({"interval_minutes": "15"})", "invalid type, expected Int at `interval_minutes`"},
             Case{R"({"transcription": {"keyterms": ["a", null]}})",
                  "invalid null, expected String at `transcription.keyterms[1]`"},
             Case{R"({"transcription": {"engine": "whisper"}})", "invalid value at `transcription.engine`"},
             Case{R"({"processing": {"summary_model": {"provider": "openai"}}})",
                  "missing field `model` at `processing.summary_model`"},
             Case{R"({"processing": {"summary_model": {"provider": null, "model": "m"}}})",
                  "invalid null, expected String at `processing.summary_model.provider`"},
             Case{R"({"processing": {"cleanup_model": {"provider": "OpenAI", "model": "m"}}})",
                  "invalid value at `processing.cleanup_model.provider`"},
         }) {
        // The content is added to the failure output, because all cases share this one line.
        EXPECT_EQ(readFailure(c.content), c.text) << c.content;
    }
}

TEST_F(SettingsFile, LanguageAutoInAnyCaseIsNone) {
    EXPECT_EQ(read(R"({"transcription": {"language": "AUTO"}})").transcription.language, std::nullopt);
    // Only the word "auto" is special; a code is kept in the case the file uses.
    EXPECT_EQ(read(R"({"transcription": {"language": "CES"}})").transcription.language, "CES");
    Settings s;
    s.transcription.language = std::nullopt;
    // Null would not do here, since it reads back as the default language.
    EXPECT_NE(json::SerdeJSON::encodePretty(s, true).find("\"language\": \"auto\""), std::string::npos);
}

TEST_F(SettingsFile, SpeakerNamesAreCleanedOnRead) {
    // The raw string leaves the escapes to the JSON parser. Identifiers and names are both
    // cleaned: ends are trimmed, a run of whitespace becomes one space, the zero-width space turns
    // into a space and the control character disappears. spk_2 has a blank name and is dropped.
    // Both last keys become "dup", and the entry that comes first in the file is kept.
    auto names = read(R"({"transcription": {"speaker_names": {
        " spk_1 ": "Jana\n   Nováková", "spk_2": " \t", "spk_3": "A\u200Bb", "spk_4\u0007": "x",
        "dup": "first", " dup": "second"}}})")
                     .transcription.speakerNames;
    EXPECT_EQ(names, (std::map<std::string, std::string>{
                         {"dup", "first"}, {"spk_1", "Jana Nováková"}, {"spk_3", "A b"}, {"spk_4", "x"}}));
}

TEST_F(SettingsFile, MissingAndUnreadableFiles) {
    // The flag says whether the file must exist: false gives an empty optional for a missing file,
    // true gives an error.
    EXPECT_EQ(SettingsStore::read(file, false), std::nullopt);
    try {
        SettingsStore::read(file, true);
        FAIL();
    } catch (const SettingsError& error) {
        EXPECT_EQ(error, SettingsError::unreadable(file.string(), "not found"));
        EXPECT_EQ(error.description(), "cannot read settings file " + file.string() + ": not found");
    }
    // A folder at the file's path stands for a file that exists but cannot be read. That is an
    // error even with false, so it is not mistaken for a missing file and replaced by defaults.
    std::filesystem::create_directories(file);
    EXPECT_THROW(
        {
            try {
                SettingsStore::read(file, false);
            } catch (const SettingsError& error) {
                // The inner handler checks the text and throws again, so that the outer macro can
                // still see the error type.
                EXPECT_EQ(error.description(), "cannot read settings file " + file.string() + ": read failed");
                throw;
            }
        },
        SettingsError);
}

TEST_F(SettingsFile, WriteRefusesBrokenSettingsAndKeepsTheFile) {
    writeFile(file, "old");
    Settings s;
    s.intervalMinutes = 0;
    // Validation comes before the file is touched; a refusal halfway through the write would have
    // lost the old content.
    EXPECT_THROW(SettingsStore::write(s, file, home), SettingsError);
    EXPECT_EQ(readFile(file), "old");
}

TEST_F(SettingsFile, ZeroIntervalReadsAndFailsValidation) {
    // Reading accepts a well-formed value that breaks a rule, and validate reports it later.
    // Loading depends on this split to report its errors in order.
    Settings s = read(R"({"interval_minutes": 0})");
    EXPECT_EQ(s.intervalMinutes, 0);
    EXPECT_EQ(validationFailure(s), "interval_minutes must be at least 1");
    // The same holds for a known provider that cannot transcribe: it parses here, and the rule
    // table below refuses it as an engine.
    EXPECT_EQ(read(R"({"transcription": {"engine": "anthropic"}})").transcription.engine, ModelProvider::anthropic);
}

// One change to the default settings and the message it must lead to.
struct RuleCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    std::string name;
    std::function<void(Settings&)> change;
    std::string message;  // "valid" when the change breaks no rule
};

// The class has no members of its own; it only ties the table of cases to the test body.
class Validation : public testing::TestWithParam<RuleCase> {};

TEST_P(Validation, NamesTheBrokenRule) {
    // Starting from valid defaults means that a message can come only from the change in this
    // case.
    Settings s;
    GetParam().change(s);
    EXPECT_EQ(validationFailure(s), GetParam().message);
}

// Shortens the table entries. The result converts to the optional that the cleanup and summary
// fields hold.
ModelChoice choice(ModelProvider provider, std::string model) { return {provider, std::move(model)}; }

// Many entries sit on either side of a limit: a delay of 0 passes and -1 fails, "CES" passes and
// "czech" fails. Negative zero passes because it compares equal to zero, while infinity and NaN
// are refused, although a plain "less than zero" test would let both through. For data_dir only
// the user's own tilde counts, so "~bob/Plaud" is treated like a relative path. The local base may
// use plain http to an outside host, unlike api_base.
INSTANTIATE_TEST_SUITE_P(
    Rules, Validation,
    testing::Values(
        RuleCase{"defaults", [](Settings&) {}, "valid"},
        RuleCase{"interval", [](Settings& s) { s.intervalMinutes = 0; }, "interval_minutes must be at least 1"},
        RuleCase{"delay", [](Settings& s) { s.requestDelayMs = -1; }, "request_delay_ms must be zero or more"},
        RuleCase{"zeroDelay", [](Settings& s) { s.requestDelayMs = 0; }, "valid"},
        RuleCase{"relativeDir", [](Settings& s) { s.dataDir = "Plaud"; },
                 "data_dir must be an absolute path or start with ~/"},
        RuleCase{"otherUsersHome", [](Settings& s) { s.dataDir = "~bob/Plaud"; },
                 "data_dir must be an absolute path or start with ~/"},
        RuleCase{"homeItself", [](Settings& s) { s.dataDir = "~"; }, "valid"},
        RuleCase{"engine", [](Settings& s) { s.transcription.engine = ModelProvider::anthropic; },
                 "transcription.engine must be a provider that transcribes"},
        RuleCase{"model", [](Settings& s) { s.transcription.model = " \n"; }, "transcription.model must not be empty"},
        RuleCase{"localModel", [](Settings& s) { s.transcription.localModel = ""; },
                 "transcription.local_model must not be empty"},
        RuleCase{"emptyLanguage", [](Settings& s) { s.transcription.language = ""; },
                 "transcription.language must be an ISO 639-1 or 639-3 code, or \"auto\""},
        RuleCase{"digitLanguage", [](Settings& s) { s.transcription.language = "c1"; },
                 "transcription.language must be an ISO 639-1 or 639-3 code, or \"auto\""},
        RuleCase{"longLanguage", [](Settings& s) { s.transcription.language = "czech"; },
                 "transcription.language must be an ISO 639-1 or 639-3 code, or \"auto\""},
        RuleCase{"accentedLanguage", [](Settings& s) { s.transcription.language = "\u010Des"; },
                 "transcription.language must be an ISO 639-1 or 639-3 code, or \"auto\""},
        RuleCase{"threeLetters", [](Settings& s) { s.transcription.language = "CES"; }, "valid"},
        RuleCase{"autoLanguage", [](Settings& s) { s.transcription.language = std::nullopt; }, "valid"},
        RuleCase{"zeroHours", [](Settings& s) { s.transcription.lowCreditHours = -0.0; }, "valid"},
        RuleCase{"negativeHours", [](Settings& s) { s.transcription.lowCreditHours = -0.5; },
                 "transcription.low_credit_hours must be zero or more"},
        RuleCase{"infiniteHours",
                 [](Settings& s) { s.transcription.lowCreditHours = std::numeric_limits<double>::infinity(); },
                 "transcription.low_credit_hours must be zero or more"},
        RuleCase{"nanHours", [](Settings& s) { s.transcription.lowCreditHours = std::nan(""); },
                 "transcription.low_credit_hours must be zero or more"},
        RuleCase{"attempts", [](Settings& s) { s.transcription.maxAttempts = 0; },
                 "transcription.max_attempts must be at least 1"},
        RuleCase{"keyterm",
                 [](Settings& s) {
                     // The first term is fine, so the check must go past it. U+3000 is whitespace,
                     // which makes the second term empty.
                     s.transcription.keyterms = {"ok", "\u3000"};
                 },
                 "transcription.keyterms must not contain empty terms"},
        RuleCase{"cleanupProvider",
                 [](Settings& s) { s.processing.cleanupModel = choice(ModelProvider::elevenlabs, "m"); },
                 "processing.cleanup_model.provider must be a provider that generates text"},
        RuleCase{"cleanupModel", [](Settings& s) { s.processing.cleanupModel = choice(ModelProvider::openai, " "); },
                 "processing.cleanup_model.model must not be empty"},
        RuleCase{"summaryModel", [](Settings& s) { s.processing.summaryModel = choice(ModelProvider::local, ""); },
                 "processing.summary_model.model must not be empty"},
        RuleCase{"bothChoices",
                 [](Settings& s) {
                     // Both choices are broken, each by a different rule, and the cleanup choice
                     // is reported because it is checked first.
                     s.processing.cleanupModel = choice(ModelProvider::openai, "");
                     s.processing.summaryModel = choice(ModelProvider::elevenlabs, "m");
                 },
                 "processing.cleanup_model.model must not be empty"},
        RuleCase{"processingAttempts", [](Settings& s) { s.processing.maxAttempts = 0; },
                 "processing.max_attempts must be at least 1"},
        RuleCase{"localBaseWithPath", [](Settings& s) { s.processing.localBase = "http://127.0.0.1:1234/v1"; },
                 "valid"},
        RuleCase{"localBaseCapitals", [](Settings& s) { s.processing.localBase = "HTTPS://Box.lan"; }, "valid"},
        RuleCase{"localBaseQuery", [](Settings& s) { s.processing.localBase = "http://h/?q=1"; },
                 "processing.local_base must be an http or https URL"},
        RuleCase{"localBaseFragment", [](Settings& s) { s.processing.localBase = "http://h#f"; },
                 "processing.local_base must be an http or https URL"},
        RuleCase{"localBaseSpace", [](Settings& s) { s.processing.localBase = " http://h"; },
                 "processing.local_base must be an http or https URL"},
        RuleCase{"localBaseScheme", [](Settings& s) { s.processing.localBase = "ftp://h"; },
                 "processing.local_base must be an http or https URL"},
        RuleCase{"localBaseNoHost", [](Settings& s) { s.processing.localBase = "http:///v1"; },
                 "processing.local_base must be an http or https URL"},
        RuleCase{"plainHttpApiBase", [](Settings& s) { s.apiBase = "http://api.example.com/developer/api"; },
                 "api_base must be an https URL, or http for a loopback host"},
        RuleCase{"loopbackApiBase", [](Settings& s) { s.apiBase = "http://127.0.0.1:8123/api/"; }, "valid"},
        RuleCase{"firstRuleWins",
                 [](Settings& s) {
                     // Two rules are broken in different parts; the top-level one is checked
                     // before those of the processing part, and only one message is given.
                     s.requestDelayMs = -5;
                     s.processing.maxAttempts = 0;
                 },
                 "request_delay_ms must be zero or more"}),
    [](const testing::TestParamInfo<RuleCase>& rule) { return rule.param.name; });

TEST(TranscriptionSettings, SpeechModelReadsAndWritesTheEnginesField) {
    TranscriptionSettings t;
    EXPECT_EQ(t.speechModel(), (ModelChoice{ModelProvider::elevenlabs, "scribe_v3"}));
    // The engine selects the field: local goes to localModel and hosted providers share model.
    // Setting one leaves the other alone, so "scribe_v3" survives this call and "tiny" survives
    // the next one.
    t.setSpeechModel({ModelProvider::local, "tiny"});
    EXPECT_EQ(t.localModel, "tiny");
    EXPECT_EQ(t.model, "scribe_v3");
    EXPECT_EQ(t.speechModel(), (ModelChoice{ModelProvider::local, "tiny"}));
    t.setSpeechModel({ModelProvider::openai, "whisper-1"});
    EXPECT_EQ(t.model, "whisper-1");
    EXPECT_EQ(t.localModel, "tiny");
}

TEST(TranscriptionSettings, TranscriptModelNamesTheEngine) {
    TranscriptionSettings t;
    // ElevenLabs models stand without a prefix, while another hosted engine puts its name in
    // front, as in "openrouter/scribe_v3".
    EXPECT_EQ(t.transcriptModel(), "scribe_v3");
    t.engine = ModelProvider::openrouter;
    EXPECT_EQ(t.transcriptModel(), "openrouter/scribe_v3");
    t.engine = ModelProvider::local;
    // The local engine does not use the hosted model field, which still holds "scribe_v3", and its
    // name gets no prefix.
    EXPECT_EQ(t.transcriptModel(), "whisper-large-v3-v20240930_turbo");
}

TEST(TranscriptionSettings, ReadsBalanceOnlyForAStoredElevenLabsKeyWhenEnabled) {
    TranscriptionSettings t;
    // The argument says whether a key is stored. All three conditions must hold: transcription
    // enabled, ElevenLabs as the engine and a stored key. Each check below takes away one of them.
    EXPECT_TRUE(t.readsElevenLabsBalance(true));
    EXPECT_FALSE(t.readsElevenLabsBalance(false));
    t.enabled = false;
    EXPECT_FALSE(t.readsElevenLabsBalance(true));
    t.enabled = true;
    t.engine = ModelProvider::openai;
    EXPECT_FALSE(t.readsElevenLabsBalance(true));
}

TEST(TranscriptionSettings, SetSpeakerNameCleansAndRemoves) {
    TranscriptionSettings t;
    // The name comes first and the speaker identifier second. Both are strings, so swapping them
    // would still compile. Inner whitespace, including the newline, shrinks to one space, as it
    // does when a file is read.
    t.setSpeakerName("  Eva \n Malá ", "spk_1");
    EXPECT_EQ(t.speakerNames, (std::map<std::string, std::string>{{"spk_1", "Eva Malá"}}));
    // A name that is blank after cleaning removes the entry instead of storing an empty name.
    t.setSpeakerName(" \t", "spk_1");
    EXPECT_TRUE(t.speakerNames.empty());
}

TEST(ProcessingSettings, SelectedProvidersInTextOrderOnce) {
    ProcessingSettings p;
    EXPECT_TRUE(p.selectedProviders().empty());
    p.cleanupModel = ModelChoice{ModelProvider::local, "a"};
    p.summaryModel = ModelChoice{ModelProvider::anthropic, "b"};
    // The order follows the provider's text, not the role: anthropic comes before local although
    // local is the cleanup choice.
    EXPECT_EQ(p.selectedProviders(), (std::vector{ModelProvider::anthropic, ModelProvider::local}));
    // Both roles now use the same provider, which must be listed once.
    p.summaryModel = ModelChoice{ModelProvider::local, "c"};
    EXPECT_EQ(p.selectedProviders(), (std::vector{ModelProvider::local}));
    // ElevenLabs does not generate text, so it is left out even when a choice names it.
    p.cleanupModel = ModelChoice{ModelProvider::elevenlabs, "x"};
    EXPECT_EQ(p.selectedProviders(), (std::vector{ModelProvider::local}));
    p.localBase = "http://box:1/v1/";
    // The base comes back exactly as stored. Dropping the slash and "/v1" is left to
    // Config::modelAPIBase.
    EXPECT_EQ(p.apiBase(ModelProvider::local), "http://box:1/v1/");
    EXPECT_EQ(p.apiBase(ModelProvider::openai), defaultBase(ModelProvider::openai));
}

TEST(ExpandTilde, OnlyTheUsersOwnHome) {
    EXPECT_EQ(expandTilde("~", home), "/home/user");
    // The slash goes as well, so "~" and "~/" give the same folder.
    EXPECT_EQ(expandTilde("~/", home), "/home/user");
    EXPECT_EQ(expandTilde("~/Plaud/2024", home), "/home/user/Plaud/2024");
    // Another user's home is not looked up. The text stays as it is, and validation then refuses
    // it as a data_dir.
    EXPECT_EQ(expandTilde("~bob/x", home), "~bob/x");
    // A tilde counts only at the very start; further along it is an ordinary folder name.
    EXPECT_EQ(expandTilde("/abs/~/x", home), "/abs/~/x");
    EXPECT_EQ(expandTilde("x/~", home), "x/~");
}

}  // namespace
}  // namespace ruvel
