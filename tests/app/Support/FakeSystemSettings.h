#pragma once
// A desktop whose settings pages the test chooses (both by default); each
// opening of one goes to the shared call log as "openSettings(<page>)".

#include <memory>
#include <set>

#include "Shell/SystemSettings.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakeSystemSettings final : public SystemSettings {
public:
    explicit FakeSystemSettings(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    std::set<SettingsPage> pages{SettingsPage::notifications, SettingsPage::sound};

    std::optional<std::vector<std::string>> target(SettingsPage page) const override {
        if (!pages.contains(page)) return std::nullopt;
        return std::vector<std::string>{"settings", name(page)};
    }
    void open(SettingsPage page) override {
        if (target(page)) log_->add("openSettings(" + name(page) + ")");
    }

private:
    static std::string name(SettingsPage page) {
        return page == SettingsPage::notifications ? "notifications" : "sound";
    }

    std::shared_ptr<CallLog> log_;
};

}  // namespace ruvel::test
