#pragma once
// Opens addresses and folders with the desktop's default programs
// (QDesktopServices, xdg-open): an address as it is written, a folder as a
// file address, never through a shell. A refusal is logged on the app channel.

#include "Shell/UrlOpener.h"

namespace ruvel {

class DesktopUrlOpener final : public UrlOpener {
public:
    void openUrl(const std::string& url) override;
    void openFolder(const std::filesystem::path& folder) override;
};

}  // namespace ruvel
