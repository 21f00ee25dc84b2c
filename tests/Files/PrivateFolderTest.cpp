#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "Base/Error.h"
#include "Files/PrivateFolder.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using test::modeOf;
using test::TempDir;

// Points XDG_RUNTIME_DIR and TMPDIR at test folders for one case.
class PrivateFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::chmod(runtime.path().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    std::filesystem::path ownFolder() const { return tmp / ("ruvel-" + std::to_string(::geteuid())); }

    TempDir runtime;
    TempDir tmp;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(PrivateFolderTest, UsesTheRuntimeFolderWhenOnlyWeCanEnterIt) {
    EXPECT_EQ(privateTemporaryFolder(), runtime.path());
}

TEST_F(PrivateFolderTest, FallsBackToAFolderOfOursWithMode0700) {
    for (const char* runtimeValue : {"", "relative/path", "/no/such/folder"}) {
        ::setenv("XDG_RUNTIME_DIR", runtimeValue, 1);
        EXPECT_EQ(privateTemporaryFolder(), ownFolder()) << runtimeValue;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::chmod(runtime.path().c_str(), 0755);  // others could look in
    EXPECT_EQ(privateTemporaryFolder(), ownFolder());
    EXPECT_EQ(modeOf(ownFolder()), 0700u);

    ::chmod(ownFolder().c_str(), 0777);
    EXPECT_EQ(privateTemporaryFolder(), ownFolder());
    EXPECT_EQ(modeOf(ownFolder()), 0700u);
}

TEST_F(PrivateFolderTest, RefusesAPlantedLinkOrSomeoneElsesFolder) {
    ::unsetenv("XDG_RUNTIME_DIR");
    TempDir elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path(), ownFolder());
    EXPECT_THROW(privateTemporaryFolder(), ContextError);
    std::filesystem::remove(ownFolder());

    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    std::filesystem::create_directory(ownFolder());
    ASSERT_EQ(::chown(ownFolder().c_str(), 65534, 65534), 0);
    try {
        privateTemporaryFolder();
        FAIL() << "expected a refusal";
    } catch (const ContextError& error) {
        EXPECT_EQ(error.context(), "cannot use the temporary folder " + ownFolder().string());
    }
}

TEST_F(PrivateFolderTest, PrivateFileIsGoneFromTheFolderAtOnce) {
    FileDescriptor file = anonymousPrivateFile(runtime.path(), "ruvel-upload-");
    ASSERT_TRUE(file);
    struct stat info {};
    ASSERT_EQ(::fstat(file.get(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
}

}  // namespace
}  // namespace ruvel
