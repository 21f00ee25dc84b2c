#pragma once
// A path kept as its text alone, for values held by the thousand: the
// standard library's path keeps a parsed copy of every component beside its
// text, some 700 bytes for a recording folder's path against 120 for the
// text. It turns into a std::filesystem::path wherever one is needed, and
// compares as paths do. Nothing here throws but allocation.

#include <filesystem>
#include <string>
#include <utility>

namespace ruvel {

class CompactPath {
public:
    CompactPath() = default;
    CompactPath(std::string text) : text_(std::move(text)) {}
    CompactPath(const std::filesystem::path& path) : text_(path.native()) {}

    std::filesystem::path path() const { return text_; }
    operator std::filesystem::path() const { return path(); }
    const std::string& native() const { return text_; }
    const char* c_str() const { return text_.c_str(); }

    friend std::filesystem::path operator/(const CompactPath& folder, const std::filesystem::path& name) {
        return folder.path() / name;
    }
    friend bool operator==(const CompactPath& a, const CompactPath& b) { return a.path() == b.path(); }
    friend bool operator==(const CompactPath& a, const std::filesystem::path& b) { return a.path() == b; }

private:
    std::string text_;
};

}  // namespace ruvel
