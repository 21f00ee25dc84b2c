#pragma once
// Runs a cleanup when the scope ends, on return and on throw alike, unless it
// was dismissed first (the work it would undo succeeded). The cleanup must not
// throw: it runs inside a destructor.
//
//     ScopeExit removeTemporary([&] { ::unlink(temporary.c_str()); });
//     ... write and flush ...
//     removeTemporary.dismiss();

#include <utility>

namespace ruvel {

template <class Cleanup>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
    ~ScopeExit() {
        if (active_) cleanup_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    void dismiss() { active_ = false; }

private:
    Cleanup cleanup_;
    bool active_ = true;
};

}  // namespace ruvel
