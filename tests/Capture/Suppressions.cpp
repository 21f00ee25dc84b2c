// What the sanitizers take for faults in the uninstrumented libraries the
// capture backends use; reports with a frame in our own code still show.

// x265 keeps some of what an encoder allocates (FrameFilter rows, copied
// parameter strings) after the encoder is closed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

// libpulse guards its shared ring buffers and memory pools, and x265 hands
// pictures between its worker threads, with atomics of their own, which
// ThreadSanitizer cannot see in an uninstrumented library.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon-*.so\n"
           "race:libpulse.so*\n"
           "race:libx265.so\n";
}
