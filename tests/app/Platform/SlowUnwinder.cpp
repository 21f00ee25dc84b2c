// The slow unwinder, in the application's test programs that play or record
// media or open a bus connection. With the fast one, a stack ends at its first
// frame in a library built without frame pointers (libavutil's av_malloc, an
// unnamed function of libdbus, QtDBus or QtCore), short of the frame a rule of
// Suppressions.cpp names; the slow one follows it there. It makes every
// allocation slower, so the other programs go without.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
