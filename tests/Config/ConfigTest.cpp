/*
 * Checks how a home folder, a map of environment variables and an optional settings file combine
 * into one Config. Config::load chooses the settings file, parses it, reads the variables,
 * validates the settings and derives the effective paths and URLs; applying then puts edited
 * settings onto a Config that is already loaded. The environment is passed in as an argument, so
 * these cases do not depend on the variables of the process. The last two groups cover free
 * functions on paths and URLs that touch no files.
 */
#include <gtest/gtest.h>

#include "Config/Config.h"
#include "Config/ConfigURL.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using test::writeFile;

// Gives each test its own temporary home, with no application folder in it until a test writes a
// file there.
class Configuration : public testing::Test {
protected:
    // Must stay the first member: home is built from temp and appFolder from home, and C++
    // initialises members in declaration order.
    test::TempDir temp;
    std::filesystem::path home = temp / "home";
    std::filesystem::path appFolder = home / ".local/share/ruvel";

    // Returns the error text, or "loaded" when nothing is thrown, so one string comparison covers
    // both outcomes. Only SettingsError is caught; an exception of another type escapes and fails
    // the test.
    std::string loadFailure(const Environment& environment) {
        try {
            Config::load(home, environment);
        } catch (const SettingsError& error) {
            return error.description();
        }
        return "loaded";
    }
};

TEST_F(Configuration, DefaultsWithoutFileOrVariables) {
    Config config = Config::load(home, {});
    // A missing default settings file is not an error: the built-in settings apply and this flag
    // records the absence.
    EXPECT_FALSE(config.settingsFileFound);
    EXPECT_EQ(config.settings, Settings());
    EXPECT_EQ(config.paths.userHome, home);
    EXPECT_EQ(config.paths.appSupport, appFolder);
    EXPECT_EQ(config.paths.settingsFile, appFolder / "settings.json");
    EXPECT_EQ(config.paths.archive, home / "Plaud");
    EXPECT_EQ(config.paths.userUnits, home / ".config/systemd/user");
    EXPECT_EQ(config.paths.legacyUnit(), home / ".config/systemd/user/net.tovan.ruvel.service");
    EXPECT_EQ(config.apiBase, Defaults::apiBase);
    EXPECT_EQ(config.authURL, Defaults::authURL);
    EXPECT_EQ(config.clientID, Defaults::clientID);
    EXPECT_EQ(config.clientID.size(), 43u);
    EXPECT_EQ(config.elevenLabsEnvKey, std::nullopt);
    EXPECT_TRUE(config.modelAPIBaseOverrides.empty());
    // Loading with no inputs has to equal the plain defaults in every compared field, so a default
    // changed in only one of the two places shows up here.
    EXPECT_EQ(config, Config::defaults(home));
    // Loading only reads. It must not create the application folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(appFolder));
}

TEST_F(Configuration, ReadsTheSettingsFileOfTheApplicationFolder) {
    writeFile(appFolder / "settings.json", R"({"data_dir": "~/Voice/", "api_base": "https://plaud.test/api///"})");
    Config config = Config::load(home, {});
    EXPECT_TRUE(config.settingsFileFound);
    // The tilde becomes the home folder and the trailing slash goes. Paths compare by component,
    // so "Voice/" and "Voice" would not be equal.
    EXPECT_EQ(config.paths.archive, home / "Voice");
    EXPECT_EQ(config.apiBase, "https://plaud.test/api");
    // The settings keep the text as it stood in the file, while config.apiBase holds the trimmed
    // value. Saving the settings again therefore does not rewrite what the user typed.
    EXPECT_EQ(config.settings.apiBase, "https://plaud.test/api///");
}

TEST_F(Configuration, DataHomeMovesTheApplicationFolderWhenAbsolute) {
    EXPECT_EQ(Config::load(home, {{"XDG_DATA_HOME", (temp / "data").string()}}).paths.appSupport,
              temp / "data" / "ruvel");
    // A relative data home is ignored and the default folder is used, so the location does not
    // depend on the working directory.
    EXPECT_EQ(Config::load(home, {{"XDG_DATA_HOME", "relative/data"}}).paths.appSupport, appFolder);
}

TEST_F(Configuration, HomeVariableMovesEveryFileButTheArchive) {
    const auto moved = temp / "elsewhere";
    // Both variables are set on purpose: RUVEL_HOME wins, and it names the folder itself, with no
    // "ruvel" added below it as there is for XDG_DATA_HOME.
    Config config = Config::load(home, {{"RUVEL_HOME", moved.string()}, {"XDG_DATA_HOME", (temp / "data").string()}});
    EXPECT_EQ(config.paths.appSupport, moved);
    EXPECT_EQ(config.paths.settingsFile, moved / "settings.json");
    EXPECT_EQ(config.paths.tokens(), moved / "tokens.json");
    EXPECT_EQ(config.paths.state(), moved / "state.json");
    EXPECT_EQ(config.paths.syncLock(), moved / "sync.lock");
    EXPECT_EQ(config.paths.models(), moved / "models");
    EXPECT_EQ(config.paths.modelKey(ModelProvider::openai), moved / "openai.key");
    // The local provider has no key file, so callers have to handle an empty result here.
    EXPECT_EQ(config.paths.modelKey(ModelProvider::local), std::nullopt);
    EXPECT_EQ(config.paths.archive, home / "Plaud");
    // The unit folder also stays under the user's home, like the archive.
    EXPECT_EQ(config.paths.userUnits, home / ".config/systemd/user");
}

TEST_F(Configuration, ExplicitSettingsFile) {
    const auto named = temp / "mine.json";
    // A file named by the variable has to exist, unlike the default one, whose absence just gives
    // the defaults.
    EXPECT_EQ(loadFailure({{"RUVEL_CONFIG", named.string()}}),
              "cannot read settings file " + named.string() + ": not found");

    writeFile(named, R"({"interval_minutes": 5})");
    // The two files hold different intervals, 5 and 7, so the number that comes back tells which
    // file was read.
    writeFile(appFolder / "settings.json", R"({"interval_minutes": 7})");
    Config config = Config::load(home, {{"RUVEL_CONFIG", named.string()}});
    EXPECT_EQ(config.paths.settingsFile, named);
    EXPECT_EQ(config.intervalMinutes(), 5);
    // An empty variable is no variable.
    EXPECT_EQ(Config::load(home, {{"RUVEL_CONFIG", ""}}).intervalMinutes(), 7);
    // The argument wins over the variable.
    EXPECT_EQ(Config::load(home, {{"RUVEL_CONFIG", named.string()}}, appFolder / "settings.json").intervalMinutes(), 7);
}

TEST_F(Configuration, EndpointVariables) {
    // The trailing slash of the API base is dropped for variables as it is for the file. The
    // client secret entry must not make loading fail.
    Config config = Config::load(home, {{"RUVEL_API_BASE", "http://127.0.0.1:8765/api/"},
                                        {"RUVEL_AUTH_URL", "http://127.0.0.1:8765/oauth"},
                                        {"RUVEL_CLIENT_ID", "client_test"},
                                        {"RUVEL_CLIENT_SECRET", "ignored"}});
    EXPECT_EQ(config.apiBase, "http://127.0.0.1:8765/api");
    EXPECT_EQ(config.authURL, "http://127.0.0.1:8765/oauth");
    EXPECT_EQ(config.clientID, "client_test");

    Settings changed = config.settings;
    changed.apiBase = "https://other.example/api";
    // The API base variable is looked up again in the environment given to applying, so it still
    // beats the edited settings. With an empty environment, below, the edited address takes effect
    // even though config itself was loaded with an override.
    Config applied = config.applying(changed, {{"RUVEL_API_BASE", "http://127.0.0.1:8765/api/"}});
    EXPECT_EQ(applied.apiBase, "http://127.0.0.1:8765/api");
    EXPECT_EQ(config.applying(changed, {}).apiBase, "https://other.example/api");
}

TEST_F(Configuration, ElevenLabsKeyFromTheEnvironment) {
    // An empty variable counts as unset, but one holding only spaces is an error. Surrounding
    // whitespace is trimmed before the key is parsed; whitespace inside it is refused.
    EXPECT_EQ(Config::load(home, {{"ELEVEN_LABS_API_KEY", ""}}).elevenLabsEnvKey, std::nullopt);
    EXPECT_EQ(Config::load(home, {{"ELEVEN_LABS_API_KEY", " xi-abc \n"}}).elevenLabsEnvKey, APIKey::parsing("xi-abc"));
    EXPECT_EQ(loadFailure({{"ELEVEN_LABS_API_KEY", "   "}}), "ELEVEN_LABS_API_KEY: the key is empty");
    EXPECT_EQ(loadFailure({{"ELEVEN_LABS_API_KEY", "a b"}}),
              "ELEVEN_LABS_API_KEY: the key contains unexpected characters");
}

// Pins the order of the steps when several things are wrong at once: first the file is parsed,
// then the key variable is read, and only then are the settings validated.
TEST_F(Configuration, FailuresComeInStepOrder) {
    // Zero parses as an Int and only breaks a rule, so the key error comes first and the interval
    // is reported once the key is gone.
    writeFile(appFolder / "settings.json", R"({"interval_minutes": 0})");
    EXPECT_EQ(loadFailure({{"ELEVEN_LABS_API_KEY", " "}}), "ELEVEN_LABS_API_KEY: the key is empty");
    EXPECT_EQ(loadFailure({}), "interval_minutes must be at least 1");
    // The quoted "0" already fails while parsing, which hides the key error.
    writeFile(appFolder / "settings.json", R"({"interval_minutes": "0"})");
    EXPECT_EQ(loadFailure({{"ELEVEN_LABS_API_KEY", " "}}), "invalid settings file " +
                                                               (appFolder / "settings.json").string() +
                                                               ": invalid type, expected Int at `interval_minutes`");
}

// Plain http is accepted only for a loopback host where a key or token would travel with the
// requests. The message names the variable, so the user knows which one to change.
TEST_F(Configuration, BasesThatCarrySecretsMustBeEncrypted) {
    EXPECT_EQ(loadFailure({{"RUVEL_API_BASE", "http://plaud.example/api"}}),
              "RUVEL_API_BASE must be an https URL, or http for a loopback host");
    EXPECT_EQ(loadFailure({{"RUVEL_OPENAI_API_BASE", "http://10.0.0.2:8000/v1"}}),
              "RUVEL_OPENAI_API_BASE must be an https URL, or http for a loopback host");
    EXPECT_EQ(loadFailure({{"RUVEL_ELEVENLABS_API_BASE", "api.elevenlabs.example"}}),
              "RUVEL_ELEVENLABS_API_BASE must be an https URL, or http for a loopback host");
    // The local server takes no key.
    EXPECT_EQ(Config::load(home, {{"RUVEL_LOCAL_API_BASE", "http://10.0.0.2:1234"}}).modelAPIBase(ModelProvider::local),
              "http://10.0.0.2:1234");
    // The IPv4, name and IPv6 forms of loopback all pass, and https passes for an outside host.
    for (const char* base : {"http://127.0.0.1:9/", "http://localhost:9", "http://[::1]:9", "https://api.example"}) {
        EXPECT_EQ(loadFailure({{"RUVEL_ANTHROPIC_API_BASE", base}}), "loaded") << base;
    }
}

TEST_F(Configuration, ModelAPIBaseDropsSlashesAndVersion) {
    Config config = Config::load(home, {{"RUVEL_OPENAI_API_BASE", "http://127.0.0.1:4000/v1/"}});
    EXPECT_EQ(config.modelAPIBase(ModelProvider::openai), "http://127.0.0.1:4000");
    EXPECT_EQ(config.modelAPIBase(ModelProvider::anthropic), defaultBase(ModelProvider::anthropic));
    EXPECT_EQ(config.modelAPIBase(ModelProvider::local), "http://127.0.0.1:1234");

    Settings s;
    for (const char* base : {"http://box:1234/v1", "http://box:1234/v1/", "http://box:1234/", "http://box:1234//"}) {
        s.processing.localBase = base;
        EXPECT_EQ(config.applying(s, {}).modelAPIBase(ModelProvider::local), "http://box:1234") << base;
    }
    // The version is matched by exact case, so "/V1" stays as part of the path.
    s.processing.localBase = "http://box:1234/V1";
    EXPECT_EQ(config.applying(s, {}).modelAPIBase(ModelProvider::local), "http://box:1234/V1");
}

TEST_F(Configuration, ModelListsInvalidatedByTheEffectiveBaseOnly) {
    Config old = Config::load(home, {});
    Settings s = old.settings;
    // The text differs from the default but the effective base does not, since "/v1" is dropped,
    // so the lists fetched earlier stay valid.
    s.processing.localBase = "http://127.0.0.1:1234/v1";
    EXPECT_TRUE(old.applying(s, {}).modelListsInvalidated(old).empty());
    s.processing.localBase = "http://127.0.0.1:1235";
    EXPECT_EQ(old.applying(s, {}).modelListsInvalidated(old), std::set{ModelProvider::local});

    Config overridden = Config::load(home, {{"RUVEL_LOCAL_API_BASE", "http://127.0.0.1:9999"}});
    // The override read at load stays in force through applying, even with an empty environment.
    // Port 1235 in the settings is therefore hidden, and the base is 9999 before and after.
    EXPECT_TRUE(overridden.applying(s, {}).modelListsInvalidated(overridden).empty());
    EXPECT_EQ(overridden.modelListsInvalidated(old), std::set{ModelProvider::local});
}

TEST_F(Configuration, ModelServerAddress) {
    // The address is the host, plus the port if the URL names one. The path "/x" is left out and
    // the IPv6 brackets are kept.
    Config config = Config::load(home, {{"RUVEL_OPENAI_API_BASE", "https://api.example"},
                                        {"RUVEL_OPENROUTER_API_BASE", "https://[::1]:8443/x"}});
    EXPECT_EQ(config.modelServerAddress(ModelProvider::local), "127.0.0.1:1234");
    EXPECT_EQ(config.modelServerAddress(ModelProvider::openai), "api.example");
    EXPECT_EQ(config.modelServerAddress(ModelProvider::openrouter), "[::1]:8443");
    Settings s;
    // The space keeps this base from parsing, and applying would refuse it, so the settings are
    // assigned directly below.
    s.processing.localBase = "http://bad host";
    config.settings = s;  // not through applying: the address of a base that does not parse
    EXPECT_EQ(config.modelServerAddress(ModelProvider::local), "-");
}

TEST_F(Configuration, ApplyingValidatesAndKeepsTheRest) {
    Config config = Config::load(home, {{"ELEVEN_LABS_API_KEY", "xi"}, {"RUVEL_CLIENT_ID", "c"}});
    Settings broken = config.settings;
    broken.transcription.maxAttempts = 0;
    // Edited settings go through the same rules as those from a file, and a broken set throws
    // instead of giving a Config.
    EXPECT_THROW(config.applying(broken, {}), SettingsError);

    Settings moved = config.settings;
    moved.dataDir = "/srv/plaud";
    // The environment is empty here, yet the client ID and the key from the first load survive.
    // Only what derives from the settings, here the archive path, is worked out again.
    Config applied = config.applying(moved, {});
    EXPECT_EQ(applied.paths.archive, "/srv/plaud");
    EXPECT_EQ(applied.settings, moved);
    EXPECT_EQ(applied.clientID, "c");
    EXPECT_EQ(applied.elevenLabsEnvKey, config.elevenLabsEnvKey);
    EXPECT_EQ(applied.paths.settingsFile, config.paths.settingsFile);
    EXPECT_EQ(applied.settingsFileFound, config.settingsFileFound);
}

TEST(ProtectedLocation, MatchesTheFolderAndWhatLiesBelowIt) {
    const std::filesystem::path home = "/home/u";
    EXPECT_EQ(protectedLocation("/home/u/Documents", home), "Documents");
    EXPECT_EQ(protectedLocation("/home/u/Documents/Plaud/", home), "Documents");
    // Dot segments are resolved before matching: "Plaud/../Desktop/x" becomes "Desktop/x". The
    // paths need not exist.
    EXPECT_EQ(protectedLocation("/home/u/Plaud/../Desktop/x", home), "Desktop");
    EXPECT_EQ(protectedLocation("/home/u/Library/Mobile Documents/com~apple~CloudDocs/P", home), "iCloud Drive");
    EXPECT_EQ(protectedLocation("/home/u/Library/CloudStorage/Drive", home), "a cloud storage folder");
    EXPECT_EQ(protectedLocation("/home/u/Downloads", home), "Downloads");
    EXPECT_EQ(protectedLocation("/home/u", home), std::nullopt);
    // Matching goes by whole path components, so a name that merely begins with "Documents" does
    // not count. Case matters too, as the next check shows.
    EXPECT_EQ(protectedLocation("/home/u/DocumentsArchive", home), std::nullopt);
    EXPECT_EQ(protectedLocation("/home/u/documents", home), std::nullopt);
    EXPECT_EQ(protectedLocation("/home/u/Plaud", home), std::nullopt);
    EXPECT_EQ(protectedLocation("/home/u/./Documents/.", home), "Documents");

    Config config = Config::defaults(home);
    config.paths.archive = "/home/u/Desktop/Plaud";
    EXPECT_EQ(config.archiveProtectedLocation(), "Desktop");
}

TEST(URLRules, HTTPURLs) {
    for (const char* good : {"http://h", "https://h:1/p/a%20th", "HTTP://H", "http://user@h:80/"}) {
        EXPECT_TRUE(isHTTPURL(good)) << good;
    }
    // An empty query or fragment is refused as well, because text appended to such a base would
    // land behind the "?" or "#" instead of in the path. The rest break on host, port, percent
    // escape, whitespace or non-ASCII characters.
    for (const char* bad : {"", "h", "http://", "http:///p", "ftp://h", "http://h?", "http://h#", "http://h/ p",
                            "http://h\u00A0", "http://h:x", "http://h/%zz", "http://h\u00E9", "http://[::1"}) {
        EXPECT_FALSE(isHTTPURL(bad)) << bad;
    }
    for (const char* safe : {"https://api.example", "http://127.0.0.1:8123/api/", "http://LOCALHOST:9",
                             "http://[::1]:9", "http://0x7f.1/", "HTTP://127.255.0.1"}) {
        EXPECT_TRUE(isSecretSafeBase(safe)) << safe;
    }
    // Names that only start with a loopback address or with "localhost" are ordinary hosts. The
    // https entry fails because of its query, not its scheme.
    for (const char* unsafe : {"http://api.example", "http://127.0.0.1.example", "http://[::2]", "http://10.0.0.2",
                               "http://localhost.example", "https://api.example?x=1", "ftp://127.0.0.1"}) {
        EXPECT_FALSE(isSecretSafeBase(unsafe)) << unsafe;
    }
    // Only the slashes at the end go; the double slash inside stays, and a string of nothing but
    // slashes becomes empty.
    EXPECT_EQ(removingTrailingSlashes("///"), "");
    EXPECT_EQ(removingTrailingSlashes("a//b//"), "a//b");
}

}  // namespace
}  // namespace ruvel
