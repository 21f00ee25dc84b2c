#pragma once
// Opens, shows and copies nothing: each request goes to the shared call log
// ("openUrl(…)", "openPage(…)", "openFolder(…)", "openFile(…)", "reveal(…)",
// "copy(…)"). A page fails to open, at once, with `pageFailure` when one is set.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Shell/Desktop.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakeDesktop final : public Desktop {
public:
    explicit FakeDesktop(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    void openUrl(const std::string& url) override { log_->add("openUrl(" + url + ")"); }
    void openPage(const std::string& url, std::function<void(const std::string& why)> failed,
                  std::stop_token) override {
        log_->add("openPage(" + url + ")");
        if (pageFailure) failed(*pageFailure);
    }
    std::optional<std::string> pageFailure;
    void openFolder(const std::filesystem::path& folder) override { log_->add("openFolder(" + folder.string() + ")"); }
    void openFile(const std::filesystem::path& file) override { log_->add("openFile(" + file.string() + ")"); }
    void reveal(const std::filesystem::path& item) override { log_->add("reveal(" + item.string() + ")"); }
    void copy(const std::string& text) override { log_->add("copy(" + text + ")"); }

private:
    std::shared_ptr<CallLog> log_;
};

}  // namespace ruvel::test
