/*
 * Gives tests a scratch folder of their own and small file helpers that throw on failure, so a
 * broken setup stops the test at once. TempDir makes a uniquely named folder and, at its end,
 * first gives the owner back the access a permission test may have taken, then deletes the tree.
 */
#include "Support/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ruvel::test {

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path() / "ruvel-test-XXXXXX";
    // mkdtemp replaces the X's inside `base` itself, and makes the folder with mode 0700, hence
    // the chmod below.
    if (::mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = base;
    // Let an unprivileged child (permission tests) reach the folder.
    ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The top folder comes first, since it can't be listed without access. Errors go to `ignored`
    // because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, so links are ruled out: permissions would otherwise change a
        // target that may lie outside the folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    // An empty file inserts nothing and only sets `out`'s fail bit, so the result is an empty
    // string.
    out << in.rdbuf();
    return out.str();
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
    // Drops the file type and keeps the set-id and sticky bits: 0100644 becomes 0644. lstat
    // describes a link itself, not its target.
    return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ruvel::test
