// x265 keeps some of what an encoder allocates (FrameFilter rows, copied
// parameter strings) after the encoder is closed; LeakSanitizer would report
// it at exit. Its worker threads hand memory to each other through its own
// atomics, which ThreadSanitizer cannot see in an uninstrumented library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
extern "C" const char* __tsan_default_suppressions() { return "race:libx265.so\n"; }
