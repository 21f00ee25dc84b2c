#pragma once
// A real "file too large": runs `body` in a forked child whose files may
// grow to `limit` bytes only (RLIMIT_FSIZE, a process-wide limit), with
// SIGXFSZ ignored so that a write past it fails with EFBIG instead of
// killing the child. True when the body returned true; an exception in the
// child counts as false.

#include <sys/resource.h>

#include <functional>

namespace ruvel::test {

bool withFileSizeLimit(rlim_t limit, const std::function<bool()>& body);

}  // namespace ruvel::test
