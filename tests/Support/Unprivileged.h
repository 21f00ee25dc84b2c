#pragma once
// Permission-denied cases: CI runs as root, which no file mode stops, so the
// case runs in a forked child that first drops to the unprivileged user
// "nobody". The child's body returns true on success.

#include <functional>

namespace ruvel::test {

// Runs `body` in a child without privileges; true when it returned true.
// When the process is not root it runs the body in a child all the same.
bool runUnprivileged(const std::function<bool()>& body);

}  // namespace ruvel::test
