#pragma once
// A login item whose status the test sets; each reading goes to the shared call log.

#include <memory>

#include "Shell/LoginItem.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakeLoginItem final : public LoginItem {
public:
    explicit FakeLoginItem(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    Status current = Status::notRegistered;

    Status status() const override {
        log_->add("loginItemStatus");
        return current;
    }

private:
    std::shared_ptr<CallLog> log_;
};

}  // namespace ruvel::test
