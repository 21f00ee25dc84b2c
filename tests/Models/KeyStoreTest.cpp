#include <gtest/gtest.h>

#include <filesystem>

#include "Config/Config.h"
#include "Models/KeyStore.h"
#include "Models/ModelKeyStore.h"
#include "Support/TempDir.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

using test::modeOf;
using test::readFile;
using test::writeFile;

class KeyFiles : public testing::Test {
protected:
    test::TempDir temp;
    std::filesystem::path folder = temp / "app";
    ModelKeyStore store{folder, std::nullopt};

    std::string failureOf(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const ModelKeyStoreError& error) {
            return error.description();
        }
        return "no failure";
    }
};

TEST_F(KeyFiles, SaveWritesTheKeyAndALineFeedPrivately) {
    APIKey key = APIKey::parsing("sk-ant-123");
    store.save(key, ModelProvider::anthropic);
    const auto file = folder / "anthropic.key";
    EXPECT_EQ(readFile(file), "sk-ant-123\n");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(store.loadFile(ModelProvider::anthropic), key);
    EXPECT_EQ(store.path(ModelProvider::anthropic), file);
}

TEST_F(KeyFiles, SaveTightensAnExistingFolder) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    store.save(APIKey::parsing("k"), ModelProvider::openai);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(KeyFiles, MissingFileIsNoKey) {
    EXPECT_EQ(store.loadFile(ModelProvider::openai), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(store.remove(ModelProvider::openai));
}

TEST_F(KeyFiles, RemoveTwiceGivesTrueThenFalse) {
    store.save(APIKey::parsing("k"), ModelProvider::openrouter);
    EXPECT_TRUE(store.remove(ModelProvider::openrouter));
    EXPECT_FALSE(store.remove(ModelProvider::openrouter));
}

TEST_F(KeyFiles, LocalServerHasNoKeyFile) {
    EXPECT_EQ(store.path(ModelProvider::local), std::nullopt);
    EXPECT_EQ(store.loadFile(ModelProvider::local), std::nullopt);
    EXPECT_FALSE(store.remove(ModelProvider::local));
    EXPECT_EQ(failureOf([&] { store.save(APIKey::parsing("k"), ModelProvider::local); }), "Local takes no API key");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(KeyFiles, ReadsWhatEditorsLeaveAroundTheKey) {
    writeFile(folder / "openai.key", "  sk-proj-1 \r\n");
    EXPECT_EQ(store.loadFile(ModelProvider::openai)->expose(), "sk-proj-1");
}

TEST_F(KeyFiles, BadFilesNameTheFile) {
    struct Case {
        std::string content;
        std::string text;
    };
    for (const Case& c : {Case{"", "openai.key: the key is empty"}, Case{"\n", "openai.key: the key is empty"},
                          Case{"sk a\n", "openai.key: the key contains unexpected characters"},
                          Case{"sk-\xff\xfe\n", "openai.key: not UTF-8 text"}}) {
        writeFile(folder / "openai.key", c.content);
        EXPECT_EQ(failureOf([&] { store.loadFile(ModelProvider::openai); }), c.text);
    }
    // Nothing here rewrites or deletes a bad file.
    EXPECT_EQ(readFile(folder / "openai.key"), "sk-\xff\xfe\n");
}

TEST_F(KeyFiles, InputAndOutputFailuresReadTheSame) {
    std::filesystem::create_directories(folder / "openai.key");
    EXPECT_EQ(failureOf([&] { store.loadFile(ModelProvider::openai); }), "openai.key: read or write failed");
    EXPECT_EQ(failureOf([&] { store.save(APIKey::parsing("k"), ModelProvider::openai); }),
              "openai.key: read or write failed");
    EXPECT_EQ(failureOf([&] { store.remove(ModelProvider::openai); }), "openai.key: read or write failed");
}

TEST_F(KeyFiles, SingleFileStoreKeepsTheSystemReason) {
    std::filesystem::create_directories(folder / "x.key");
    KeyStore file(folder / "x.key");
    try {
        file.save(APIKey::parsing("k"));
        FAIL();
    } catch (const KeyStoreError& error) {
        EXPECT_EQ(error.kind(), KeyStoreError::Kind::io);
        EXPECT_EQ(error.description(), "rename failed: Is a directory");
    }
    try {
        file.load();
        FAIL();
    } catch (const KeyStoreError& error) {
        EXPECT_EQ(error.description(), "read failed");
    }
    EXPECT_EQ(KeyStoreError::notText().description(), "stream did not contain valid UTF-8");

    writeFile(temp / "blocker", "a file where the folder belongs");
    try {
        KeyStore(temp / "blocker" / "app" / "x.key").save(APIKey::parsing("k"));
        FAIL();
    } catch (const KeyStoreError& error) {
        EXPECT_EQ(error.description(), "write failed");
    }
}

TEST_F(KeyFiles, UnreadableFileIsAnIOFailure) {
    store.save(APIKey::parsing("k"), ModelProvider::elevenlabs);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    EXPECT_TRUE(test::runUnprivileged([&] {
        try {
            store.loadFile(ModelProvider::elevenlabs);
        } catch (const ModelKeyStoreError& error) {
            return error.description() == "elevenlabs.key: read or write failed";
        }
        return false;
    }));
}

TEST_F(KeyFiles, EnvironmentKeyTakesPrecedenceForElevenLabsOnly) {
    APIKey fromEnvironment = APIKey::parsing("env-key");
    ModelKeyStore withEnvironment(folder, fromEnvironment);
    EXPECT_EQ(withEnvironment.effectiveKey(ModelProvider::elevenlabs), fromEnvironment);

    withEnvironment.save(APIKey::parsing("file-key"), ModelProvider::elevenlabs);
    EXPECT_EQ(readFile(folder / "elevenlabs.key"), "file-key\n");
    EXPECT_EQ(withEnvironment.effectiveKey(ModelProvider::elevenlabs), fromEnvironment);
    EXPECT_EQ(withEnvironment.loadFile(ModelProvider::elevenlabs)->expose(), "file-key");
    EXPECT_EQ(store.effectiveKey(ModelProvider::elevenlabs)->expose(), "file-key");

    withEnvironment.save(APIKey::parsing("oa"), ModelProvider::openai);
    EXPECT_EQ(withEnvironment.effectiveKey(ModelProvider::openai)->expose(), "oa");
    EXPECT_EQ(withEnvironment.effectiveKey(ModelProvider::local), std::nullopt);
}

TEST_F(KeyFiles, TakesFolderAndEnvironmentKeyFromTheConfiguration) {
    Config config = Config::load(temp / "home", {{"RUVEL_HOME", folder.string()}, {"ELEVEN_LABS_API_KEY", "xi-1"}});
    ModelKeyStore fromConfig = config.modelKeyStore();
    EXPECT_EQ(fromConfig.directory(), folder);
    EXPECT_EQ(fromConfig.effectiveKey(ModelProvider::elevenlabs)->expose(), "xi-1");
}

TEST_F(KeyFiles, PrintedFormsNeverShowAKey) {
    const std::string secret = "sk-very-secret";
    ModelKeyStore withEnvironment(folder, APIKey::parsing(secret));
    EXPECT_EQ(testing::PrintToString(withEnvironment), "ModelKeyStore(ElevenLabs environment override: true)");
    EXPECT_EQ(testing::PrintToString(store), "ModelKeyStore(ElevenLabs environment override: false)");
    EXPECT_EQ(testing::PrintToString(KeyStore(folder / "a.key")), "KeyStore");
    Config config = Config::load(temp / "home", {{"RUVEL_HOME", folder.string()}, {"ELEVEN_LABS_API_KEY", secret}});
    EXPECT_EQ(testing::PrintToString(config).find(secret), std::string::npos);
}

}  // namespace
}  // namespace ruvel
