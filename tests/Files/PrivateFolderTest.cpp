/*
 * Tests how privateTemporaryFolder chooses a folder from an environment passed in as a map.
 * XDG_RUNTIME_DIR wins if it is an absolute path to an existing folder closed to others; otherwise
 * a folder named after the effective user is made under TMPDIR with mode 0700. A link or another
 * user's folder at that name is refused with a ContextError. anonymousPrivateFile is checked
 * separately for a file that has a descriptor but no name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Base/Error.h"
#include "Files/PrivateFolder.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using test::modeOf;
using test::TempDir;

// An environment whose XDG_RUNTIME_DIR and TMPDIR are test folders.
class PrivateFolderTest : public ::testing::Test {
protected:
    // The runtime folder counts only while it is closed to others, so each test starts from 0700
    // whatever mode TempDir gave it.
    void SetUp() override { ::chmod(runtime.path().c_str(), 0700); }

    std::filesystem::path ownFolder() const { return tmp / ("ruvel-" + std::to_string(::geteuid())); }

    TempDir runtime;
    TempDir tmp;
    // Has to stay below the two folders: members are initialized in order of declaration, and this
    // one reads both paths.
    Environment environment{{"XDG_RUNTIME_DIR", runtime.path()}, {"TMPDIR", tmp.path()}};
};

TEST_F(PrivateFolderTest, UsesTheRuntimeFolderWhenOnlyWeCanEnterIt) {
    EXPECT_EQ(privateTemporaryFolder(environment), runtime.path());
}

TEST_F(PrivateFolderTest, FallsBackToAFolderOfOursWithMode0700) {
    for (const char* runtimeValue : {"", "relative/path", "/no/such/folder"}) {
        Environment other = environment;
        other["XDG_RUNTIME_DIR"] = runtimeValue;
        EXPECT_EQ(privateTemporaryFolder(other), ownFolder()) << runtimeValue;
    }
    ::chmod(runtime.path().c_str(), 0755);  // others could look in
    EXPECT_EQ(privateTemporaryFolder(environment), ownFolder());
    EXPECT_EQ(modeOf(ownFolder()), 0700u);

    ::chmod(ownFolder().c_str(), 0777);
    // The folder already exists from the calls above, now open to all, so this shows that it is
    // taken again and tightened back to 0700.
    EXPECT_EQ(privateTemporaryFolder(environment), ownFolder());
    EXPECT_EQ(modeOf(ownFolder()), 0700u);
}

TEST_F(PrivateFolderTest, RefusesAPlantedLinkOrSomeoneElsesFolder) {
    // Without a runtime folder the choice falls to the name under TMPDIR, where the link is
    // planted.
    environment.erase("XDG_RUNTIME_DIR");
    TempDir elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path(), ownFolder());
    EXPECT_THROW(privateTemporaryFolder(environment), ContextError);
    // Removes the link and not the folder it leads to, freeing the name for the second half.
    std::filesystem::remove(ownFolder());

    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    std::filesystem::create_directory(ownFolder());
    ASSERT_EQ(::chown(ownFolder().c_str(), 65534, 65534), 0);
    // Root could enter and chmod this folder without hindrance, so the refusal has to come from
    // looking at the owner.
    try {
        privateTemporaryFolder(environment);
        FAIL() << "expected a refusal";
    } catch (const ContextError& error) {
        EXPECT_EQ(error.context(), "cannot use the temporary folder " + ownFolder().string());
    }
}

TEST_F(PrivateFolderTest, PrivateFileIsGoneFromTheFolderAtOnce) {
    FileDescriptor file = anonymousPrivateFile(runtime.path(), "ruvel-upload-");
    ASSERT_TRUE(file);
    struct stat info {};
    // The descriptor still reaches the file although the folder is already empty, as an unlinked
    // file lives on until its last descriptor closes.
    ASSERT_EQ(::fstat(file.get(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
}

}  // namespace
}  // namespace ruvel
