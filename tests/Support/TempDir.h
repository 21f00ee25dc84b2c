#pragma once
// A fresh folder under the build tree's temporary area, removed with everything in it.

#include <filesystem>
#include <string>
#include <vector>

namespace ruvel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, creating parent folders.
void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);
// The permission bits of a file or folder.
unsigned modeOf(const std::filesystem::path& path);
// The names in a folder, sorted by bytes.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace ruvel::test
