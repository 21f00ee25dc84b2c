#pragma once
// Which sanitizer a build runs under, told the way g++ and clang++ each tell
// it: RUVEL_ADDRESS_SANITIZER (which checks for leaks at the end too),
// RUVEL_THREAD_SANITIZER, and RUVEL_SANITIZED for either, whose allocator
// then owns the heap in glibc's place.

#if defined(__SANITIZE_ADDRESS__)
#define RUVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUVEL_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define RUVEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RUVEL_THREAD_SANITIZER 1
#endif
#endif

#if defined(RUVEL_ADDRESS_SANITIZER) || defined(RUVEL_THREAD_SANITIZER)
#define RUVEL_SANITIZED 1
#endif
