// What LeakSanitizer takes for leaks of ours but is the libraries' own, in
// every application test program. A rule matches a leak with a matching
// frame anywhere on its stack, so each names a frame of a library's own
// allocation, never a library that calls our code: QtDBus is on the stack of
// every slot of ours that a D-Bus call runs (LeakReportTest), Qt's FFmpeg
// media plugin on that of every slot of ours that the player's signals run.
//
// Qt's FFmpeg media plugin leaves the options a decoder did not take, which
// avcodec_open2 hands back in a dictionary (av_opt_set_dict2); our own
// callers of FFmpeg are tested without this rule, in the core's tests. x265
// keeps some of what an encoder allocates after it is closed, and calls none
// of our code. Qt's tray icon caches the meta-object of the tray's D-Bus
// interface on the session connection, which is never closed before the end,
// and Qt's D-Bus thread can still hold the buffer libdbus reads that
// connection into (_dbus_read). That thread, which the first connection
// starts and which runs none of our code, can also still hold its own data
// when the program ends, on a busy machine (QDaemonThread, whose constructor
// allocates it). The names are found through libraries built without frame
// pointers: the programs that meet these leaks, every one that opens a bus
// connection, take the slow unwinder (SlowUnwinder.cpp), and a report needs
// llvm-symbolizer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:av_opt_set_dict2\n"
           "leak:libx265.so\n"
           "leak:QDBusMetaObject::createMetaObject\n"
           "leak:_dbus_read\n"
           "leak:QDaemonThread::QDaemonThread\n";
}
