#pragma once
// Small makers the model's tests share: a model list being loaded, and an
// error as the exception a fake coordinator throws.

#include <exception>
#include <utility>

#include "Shell/ModelLists.h"

namespace ruvel::test {

inline ModelListState loading() { return {ModelListState::Loading{}}; }

template <class E>
std::exception_ptr thrown(E error) {
    return std::make_exception_ptr(std::move(error));
}

}  // namespace ruvel::test
