#pragma once
// The calls the application's fakes saw, in the order they came, from any
// thread: one log shared by every fake of a test shows the order across them.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ruvel::test {

class CallLog {
public:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // The calls whose name, the text before any "(", is one of `names`, in order.
    std::vector<std::string> only(const std::vector<std::string_view>& names) const {
        std::vector<std::string> kept;
        for (const std::string& call : calls()) {
            const std::string_view name = std::string_view(call).substr(0, call.find('('));
            for (std::string_view wanted : names) {
                if (name == wanted) kept.push_back(call);
            }
        }
        return kept;
    }

    std::size_t count(std::string_view name) const { return only({name}).size(); }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace ruvel::test
