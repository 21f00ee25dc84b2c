#pragma once
// A login item whose status the test sets. Registering makes it
// `afterRegister` and unregistering `notRegistered`, unless the test set a
// `failure`, which both then throw. Every call goes to the shared call log.

#include <cerrno>
#include <memory>
#include <optional>

#include "Base/FileSystemError.h"
#include "Shell/LoginItem.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakeLoginItem final : public LoginItem {
public:
    explicit FakeLoginItem(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    Status current = Status::notRegistered;
    Status afterRegister = Status::enabled;
    std::optional<FileSystemError> failure;

    Status status() const override {
        log_->add("loginItemStatus");
        return current;
    }

protected:
    void add() override {
        log_->add("addLoginItem");
        if (failure) throw *failure;
        current = afterRegister;
    }
    bool remove() override {
        log_->add("removeLoginItem");
        if (failure) throw *failure;
        const bool registered = current != Status::notRegistered;
        current = Status::notRegistered;
        return registered;
    }

private:
    std::shared_ptr<CallLog> log_;
};

}  // namespace ruvel::test
