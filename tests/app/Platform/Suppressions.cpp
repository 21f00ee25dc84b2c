// What the sanitizers take for faults inside the uninstrumented libraries
// that play media here; reports with a frame in our own code still show.

// The slow unwinder follows a stack through libraries built without frame
// pointers, so that a leak is told by the library that made it, not by the
// allocator of libavutil that it called.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

// Qt's FFmpeg media plugin leaves the option dictionary it opens a decoder
// with; x265 keeps some of what an encoder allocates after it is closed.
// Qt's D-Bus thread, started with the first connection, can still hold its own
// data and a read buffer of libdbus when the program ends (now and then, on a
// busy machine), and Qt's tray icon caches the meta-object of the tray's D-Bus
// interface on the session connection, which is never closed before the end.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libffmpegmediaplugin.so\n"
           "leak:libx265.so\n"
           "leak:libQt6DBus.so\n"
           "leak:QDBusMetaObject::createMetaObject\n";
}
