#pragma once
// The desktop's programs as the application uses them: open an address (a
// sign-in page, a settings page), a folder or a file with the default
// program, show a file selected in the file manager, and put plain text on
// the clipboard. Platform/QtDesktop.h is the program's; the tests fake it.
// Used on the GUI thread. Never waits for a program and never fails: a
// refusal is logged, and told to the caller of openPage.

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace ruvel {

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void openUrl(const std::string& url) = 0;
    // Opens an http or https address in the browser, as a sign-in needs it:
    // `failed` hears, on the GUI thread and at most once, why the desktop
    // could not. Once `ended` stops (on any thread: the sign-in is over),
    // nothing more starts and what still runs for the page is ended.
    virtual void openPage(const std::string& url, std::function<void(const std::string& why)> failed,
                          std::stop_token ended) = 0;
    virtual void openFolder(const std::filesystem::path& folder) = 0;
    // Only a regular file, never a symbolic link or a folder.
    virtual void openFile(const std::filesystem::path& file) = 0;
    // Shows the file manager with `item` selected, or its folder when none answers.
    virtual void reveal(const std::filesystem::path& item) = 0;
    // Replaces the clipboard's contents with `text`.
    virtual void copy(const std::string& text) = 0;
};

}  // namespace ruvel
