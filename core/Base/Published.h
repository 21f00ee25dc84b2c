#pragma once
// A value that tells its observers when it changes: the state a controller
// publishes and a view shows. set() compares with == and notifies only on a
// real change; forceNotify() notifies with the value as it is. Used on one
// thread only (the executor's); nothing here fails.
//
//     Published<int> count{0};
//     Observation watching = count.subscribe([](const int& now) { show(now); });
//     count.set(1);  // show(1)
//     count.set(1);  // nothing
//
// An observer is called as long as its Observation lives, with the current
// value. Inside a notification an observer may destroy any observation (its
// own included: it finishes its call) and may set the value again: the newer
// value is then notified to every observer, and the older notification stops,
// so the last value an observer sees is the current one. An observation made
// during a notification hears from the next one on. An Observation may
// outlive the value it observes.
//
// The value is held shared and never changed in place: share() hands it to
// another thread, which reads it without a copy however the value is set
// again meanwhile.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ruvel {

// Observes one published value until it is destroyed or reset; move-only.
class [[nodiscard]] Observation {
public:
    Observation() = default;
    explicit Observation(std::shared_ptr<const void> observer) : observer_(std::move(observer)) {}
    Observation(Observation&&) = default;
    Observation& operator=(Observation&&) = default;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

    void reset() { observer_.reset(); }
    bool active() const { return observer_ != nullptr; }

private:
    // The observer itself: the value holds it weakly, so dropping it here ends the calls.
    std::shared_ptr<const void> observer_;
};

template <class T>
class Published {
public:
    using Observer = std::function<void(const T&)>;

    Published() : value_(std::make_shared<const T>()) {}
    explicit Published(T initial) : value_(std::make_shared<const T>(std::move(initial))) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    // Valid until the value is set again.
    const T& get() const { return *value_; }
    // The value as it is now, for as long as it is held.
    std::shared_ptr<const T> share() const { return value_; }

    // Whether the value changed (and the observers were told).
    bool set(T value) {
        if (value == *value_) return false;
        value_ = std::make_shared<const T>(std::move(value));
        notify();
        return true;
    }

    void forceNotify() { notify(); }

    // Observing changes nothing: a reader of a const value may subscribe.
    Observation subscribe(Observer observer) const {
        auto held = std::make_shared<const Observer>(std::move(observer));
        std::erase_if(observers_, [](const std::weak_ptr<const Observer>& weak) { return weak.expired(); });
        observers_.push_back(held);
        return Observation(std::move(held));
    }

private:
    void notify() {
        const std::uint64_t generation = ++generation_;
        // Held for the calls: an observer that sets a newer value still reads its own.
        const std::shared_ptr<const T> value = value_;
        const std::vector<std::weak_ptr<const Observer>> observers = observers_;
        for (const auto& weak : observers) {
            // A set by an earlier observer has notified everyone of a newer value.
            if (generation_ != generation) return;
            // Held for the call, so an observer that ends its own observation finishes.
            if (std::shared_ptr<const Observer> observer = weak.lock()) (*observer)(*value);
        }
    }

    std::shared_ptr<const T> value_;
    std::uint64_t generation_ = 0;
    mutable std::vector<std::weak_ptr<const Observer>> observers_;
};

}  // namespace ruvel
