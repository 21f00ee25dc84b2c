#pragma once
// The error of type E that `body` throws, or absent when it returns normally.
// Other exceptions pass through and fail the test.

#include <optional>

namespace ruvel::test {

template <class E, class Body>
std::optional<E> thrown(Body&& body) {
    try {
        body();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace ruvel::test
