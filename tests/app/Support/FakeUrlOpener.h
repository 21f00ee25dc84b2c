#pragma once
// Opens nothing: each address or folder goes to the shared call log.

#include <memory>

#include "Shell/UrlOpener.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakeUrlOpener final : public UrlOpener {
public:
    explicit FakeUrlOpener(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    void openUrl(const std::string& url) override { log_->add("openUrl(" + url + ")"); }
    void openFolder(const std::filesystem::path& folder) override { log_->add("openFolder(" + folder.string() + ")"); }

private:
    std::shared_ptr<CallLog> log_;
};

}  // namespace ruvel::test
