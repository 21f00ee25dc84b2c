/*
 * Derives key file paths and tells whether a folder lies in one of a fixed set of places under the
 * user's home, by comparing path components without touching the disk.
 */
#include "Config/Paths.h"

#include <array>
#include <utility>
#include <vector>

namespace ruvel {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> protectedLocations{{
    {"Documents", "Documents"},
    {"Desktop", "Desktop"},
    {"Downloads", "Downloads"},
    {"Library/Mobile Documents", "iCloud Drive"},
    {"Library/CloudStorage", "a cloud storage folder"},
}};

// The components of an absolute path with "." and ".." resolved lexically.
std::vector<std::string> standardComponents(const std::filesystem::path& path) {
    std::vector<std::string> components;
    for (const auto& part : path.lexically_normal()) {
        std::string text = part.string();
        // A trailing slash yields an empty last part, dropped so that "/a/b/" equals "/a/b".
        if (text.empty() || text == ".") continue;
        if (text == "..") {
            // Keeps the first component, "/" for an absolute path, so ".." never climbs above the
            // root.
            if (components.size() > 1) components.pop_back();
            continue;
        }
        components.push_back(std::move(text));
    }
    return components;
}

}  // namespace

std::optional<std::filesystem::path> Paths::modelKey(ModelProvider provider) const {
    auto name = keyFileName(provider);
    if (!name) return std::nullopt;
    return appSupport / std::string(*name);
}

std::optional<std::string_view> protectedLocation(const std::filesystem::path& folder,
                                                  const std::filesystem::path& userHome) {
    const auto components = standardComponents(folder);
    for (const auto& [relative, name] : protectedLocations) {
        const auto prefix = standardComponents(userHome / std::string(relative));
        // Whole components are compared, so "Documents2" does not match "Documents"; the size test
        // keeps std::equal from reading past the end of a shorter folder path.
        if (components.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), components.begin())) {
            return name;
        }
    }
    return std::nullopt;
}

}  // namespace ruvel
