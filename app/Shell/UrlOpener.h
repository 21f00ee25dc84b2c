#pragma once
// Opens an address (a sign-in page, a settings page) or a folder with the
// desktop's default program. Never waits for the program and never fails:
// a refusal is logged.

#include <filesystem>
#include <string>

namespace ruvel {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void openUrl(const std::string& url) = 0;
    virtual void openFolder(const std::filesystem::path& folder) = 0;
};

}  // namespace ruvel
