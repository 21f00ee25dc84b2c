#pragma once
// A result that a call delivers through a callback, from any thread, awaited
// by a task (Base/Task.h): the platform's completion handlers.
//
//     Completion<PickAnswer> answer;
//     picker.pick(mode, stop, answer.callback());
//     PickAnswer picked = co_await answer;
//
// The first delivery counts and later ones are ignored. The call must deliver
// exactly once: a waiting task is resumed by nothing else. Awaiting throws
// Cancelled when the waiting task's stop is requested; a call that can be
// stopped gets its own token.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "Base/Task.h"

namespace ruvel {

namespace detail {

template <class T>
struct CallbackOf {
    using type = std::function<void(T)>;
};
template <>
struct CallbackOf<void> {
    using type = std::function<void()>;
};

}  // namespace detail

template <class T>
class Completion {
public:
    using Callback = typename detail::CallbackOf<T>::type;

    Callback callback() const {
        if constexpr (std::is_void_v<T>) {
            return [result = result_] { result->settle(detail::Outcome<T>(std::in_place_index<1>)); };
        } else {
            return [result = result_](T value) {
                result->settle(detail::Outcome<T>(std::in_place_index<1>, std::move(value)));
            };
        }
    }

    detail::JoinAwaiter<T> operator co_await() const { return detail::JoinAwaiter<T>(result_); }

private:
    std::shared_ptr<detail::SharedResult<T>> result_ = std::make_shared<detail::SharedResult<T>>();
};

}  // namespace ruvel
